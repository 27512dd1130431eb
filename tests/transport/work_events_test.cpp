/*
 * Checks, through a WorkLog that turns each work callback into text, that work events fire only
 * while a level of the same mode is open, with counts summed across nested levels. It also checks
 * that each status gets its fixed message with the argument filled in.
 */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "transport/component.h"
#include "work_log.h"

namespace lumora::net {
namespace {

TEST(WorkEventsTest, OnlyTheOutermostLevelBeginsAndEnds) {
  TNetComponent component;
  WorkLog log(component);
  component.ReportWork(wmRead, 5);  // outside any level: nothing
  component.StartWork(wmRead, 100);
  component.ReportWork(wmRead, 10);
  // Inner level: the count keeps its 10, so the next report of 20 logs 30.
  component.StartWork(wmRead, 7);  // nested: no begin, no reset
  component.ReportWork(wmRead, 20);
  component.ReportWork(wmWrite, 3);  // the other mode has no level open
  // Closes only the inner level, so there is no end event yet and the next report logs 31.
  component.FinishWork(wmRead);
  component.ReportWork(wmRead, 1);
  component.FinishWork(wmRead);
  // Both levels are closed, so this report is dropped.
  component.ReportWork(wmRead, 1);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin read 100", "work read 10", "work read 30",
                                                  "work read 31", "end read"}));
}

TEST(StatusTest, TextsPerStatus) {
  TNetComponent component;
  std::vector<std::string> texts;
  component.OnStatus = [&](TNetComponent*, TNetStatus, const std::string& text) {
    texts.push_back(text);
  };
  // Resolving and connecting put the argument into a sentence; hsStatusText passes it through as
  // it is.
  component.ReportStatus(hsResolving, "example.test");
  component.ReportStatus(hsConnecting, "10.0.0.1");
  component.ReportStatus(hsConnected);
  component.ReportStatus(hsDisconnecting);
  component.ReportStatus(hsDisconnected);
  component.ReportStatus(hsStatusText, "Chunk Started");
  EXPECT_EQ(texts, (std::vector<std::string>{"Resolving hostname example.test.",
                                             "Connecting to 10.0.0.1.", "Connected.",
                                             "Disconnecting.", "Disconnected.", "Chunk Started"}));
}

}  // namespace
}  // namespace lumora::net
