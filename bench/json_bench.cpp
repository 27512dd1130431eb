// Parse and write speed of the JSON library beside RapidJSON and nlohmann::json, on the same
// UTF-8 documents in one run, plus the heap bytes per value of a parsed document.
//
// Documents: twitter, citm_catalog and canada from the bench-data folder (LUMORA_BENCH_DATA in
// the environment overrides the built-in location), and a catalogue of 2,000 versions with
// Chinese release notes generated here. MB/s is always measured against the document's UTF-8
// size. Our parse includes the UTF-8 to UTF-16 conversion; "WriteUtf8" includes the conversion
// of our UTF-16 output back to UTF-8. "Resident" shows the resident memory of a process around
// a large array: before it is made, at its peak and after its release.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "json/array.h"
#include "json/member_table.h"
#include "json/parser.h"
#include "json/value.h"
#include "rtl/code_page.h"

namespace {

using lumora::json::IJsonValue;

// Each document's name goes into benchmark names and is matched against the probe's third
// argument. Its UTF-8 bytes are what every library parses, and their size is the basis of every
// MB/s figure.
struct TDocument {
  std::string name;
  std::string utf8;
};

// The environment variable wins when it is set at all. Otherwise the build's LUMORA_BENCH_DATA
// macro is used, which must expand to a string.
std::string DataFolder() {
  const char* fromEnvironment = std::getenv("LUMORA_BENCH_DATA");
  return fromEnvironment ? fromEnvironment : LUMORA_BENCH_DATA;
}

// A file that cannot be opened gives no bytes. The caller therefore sees the same empty string as
// for an empty file and skips both.
std::string ReadFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

// A "ver=all" style catalogue with release notes; deterministic.
std::string GenerateCatalogue() {
  // All phrases but one are multi-byte UTF-8, so the UTF-8 to UTF-16 conversion and escaping have
  // real work on this document.
  static const char* const kPhrases[] = {
      "修复了下载进度条在慢速网络下不更新的问题。", "新增房源图片批量上传功能。",
      "优化客户端启动速度，减少内存占用。",         "改进合同打印模板，支持双面打印。",
      "修正了经纪人业绩统计中的日期错误。",         "更新了城市区域数据。",
      "Improved stability of the sync service.",    "界面文字调整，统一使用宋体。"};
  // A fixed seed makes the catalogue byte-for-byte the same on every run. next drops the low 8
  // bits, whose periods are short in a power-of-two linear congruential generator.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  std::string text = "[";
  for (int i = 0; i < 2000; ++i) {
    if (i) text += ",";
    // Version numbers run 100 to 2099, one per entry, in order.
    text += "{\"Ver_Number\":\"" + std::to_string(100 + i) + "\",\"Ver_Text\":\"";
    // Each entry gets 2 to 7 numbered note lines, since next() % 6 is 0..5.
    int lines = 2 + static_cast<int>(next() % 6);
    for (int line = 0; line < lines; ++line) {
      text += std::to_string(line + 1) + ". ";
      text += kPhrases[next() % (sizeof kPhrases / sizeof kPhrases[0])];
      // This appends the two-character JSON escapes, not raw CR LF, so the string literal stays
      // valid JSON and the parser must unescape it.
      text += "\\r\\n";
    }
    // Sizes fall in 1,000,000..9,999,999, so each is a seven-digit integer.
    text += "\",\"Ver_Size\":" + std::to_string(1000000 + next() % 9000000);
    // Every part has a fixed width: two year digits 10..24, a month digit 1..9 after a 0, and a
    // day digit 0..9 after a 1.
    text += ",\"Ver_Date\":\"20" + std::to_string(10 + next() % 15) + "-0" +
            std::to_string(1 + next() % 9) + "-1" + std::to_string(next() % 10) + "\"";
    // About one entry in five is marked beta (next() % 5 == 0).
    text += ",\"Ver_Beta\":" + std::string(next() % 5 == 0 ? "true" : "false") + "}";
  }
  return text + "]";
}

// The list is filled once by LoadDocuments before RegisterAll takes pointers to its elements. A
// push_back after registration could move the elements and leave those pointers dangling.
std::vector<TDocument>& Documents() {
  static std::vector<TDocument> documents;
  return documents;
}

// The bytes are iterations times the input's UTF-8 size for parse and write alike. Write speed is
// thus input bytes per second, not bytes of produced text.
void SetThroughput(benchmark::State& state, const TDocument& document) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.utf8.size()));
}

// ---- parse ----

void ParseLumora(benchmark::State& state, const TDocument* document) {
  for (auto _ : state) {
    // The conversion sits inside the timed loop on purpose, so our parse is charged for it.
    std::u16string text = lumora::rtl::Utf8ToUtf16(document->utf8);
    IJsonValue value = lumora::json::ParseText(text);
    benchmark::DoNotOptimize(value.Get());
  }
  SetThroughput(state, *document);
}

void ParseRapidJson(benchmark::State& state, const TDocument* document) {
  for (auto _ : state) {
    rapidjson::Document value;
    value.Parse(document->utf8.c_str(), document->utf8.size());
    benchmark::DoNotOptimize(value.IsObject());
  }
  SetThroughput(state, *document);
}

void ParseNlohmann(benchmark::State& state, const TDocument* document) {
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(document->utf8);
    benchmark::DoNotOptimize(value.is_object());
  }
  SetThroughput(state, *document);
}

// ---- write ----

void WriteLumora(benchmark::State& state, const TDocument* document) {
  // Parsing happens once outside the loop; only producing text is timed.
  IJsonValue value = lumora::json::ParseText(lumora::rtl::Utf8ToUtf16(document->utf8));
  for (auto _ : state) {
    std::u16string text = value->JsonText(false, false);
    benchmark::DoNotOptimize(text.data());
  }
  SetThroughput(state, *document);
}

void WriteUtf8Lumora(benchmark::State& state, const TDocument* document) {
  IJsonValue value = lumora::json::ParseText(lumora::rtl::Utf8ToUtf16(document->utf8));
  for (auto _ : state) {
    // The UTF-16 to UTF-8 conversion is inside the loop, which is what separates this from
    // Write/Lumora.
    std::string text = lumora::rtl::Utf16ToUtf8(value->JsonText(false, false));
    benchmark::DoNotOptimize(text.data());
  }
  SetThroughput(state, *document);
}

void WriteRapidJson(benchmark::State& state, const TDocument* document) {
  rapidjson::Document value;
  value.Parse(document->utf8.c_str(), document->utf8.size());
  for (auto _ : state) {
    // A fresh buffer and writer each iteration makes RapidJSON pay for its output allocation, as
    // the other writers do.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetThroughput(state, *document);
}

void WriteNlohmann(benchmark::State& state, const TDocument* document) {
  nlohmann::json value = nlohmann::json::parse(document->utf8);
  for (auto _ : state) {
    std::string text = value.dump();
    benchmark::DoNotOptimize(text.data());
  }
  SetThroughput(state, *document);
}

// ---- heap bytes per value ----
//
// Measured in a fresh process (the benchmark runs itself with --memory-probe), so that blocks
// kept for reuse by earlier runs do not hide what a parse really takes from the heap.

std::size_t HeapInUse() {
  // This is glibc's mallinfo2: uordblks counts bytes in allocated arena chunks and hblkhd bytes in
  // mmap'd blocks. The sum covers small and large allocations alike.
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Every node counts as one, and a null pointer counts zero. Array items and object member values
// are counted recursively, but keys are not. For example, {"a":[1,2]} gives 1 + 1 + 2 = 4.
std::int64_t CountValues(const lumora::json::TJsonValue* value) {
  if (!value) return 0;
  std::int64_t count = 1;
  if (lumora::json::TJsonArray* array = value->ArrayPtr()) {
    for (int i = 0; i < array->Count(); ++i) count += CountValues(array->ItemPtr(i));
  }
  if (lumora::json::TJsonTableString* members = value->MembersPtr()) {
    lumora::json::TJsonAvlIterator it(*members);
    for (auto* entry = it.First(); entry; entry = it.Next()) count += CountValues(entry->Value);
  }
  return count;
}

// Iterating an nlohmann object yields its values, so this counts the same way as the overload
// above, and the per-value figures compare like with like.
std::int64_t CountValues(const nlohmann::json& value) {
  std::int64_t count = 1;
  if (value.is_structured()) {
    for (const auto& element : value) count += CountValues(element);
  }
  return count;
}

// Prints "values bytes" for one library and document; the probe process runs only this.
int MemoryProbe(const std::string& library, const TDocument& document) {
  std::int64_t values = 0;
  std::size_t before = 0;
  std::size_t after = 0;
  if (library == "lumora") {
    IJsonValue value;
    {
      // The UTF-16 input's capacity is subtracted from the baseline, so the input buffer is not
      // charged to the parse. The block ends and frees the text before after is read. A 1 MB ASCII
      // document takes about 2 MB here.
      std::u16string text = lumora::rtl::Utf8ToUtf16(document.utf8);
      before = HeapInUse() - text.capacity() * sizeof(char16_t);
      value = lumora::json::ParseText(text);
    }
    // This is read after the text is gone, so the difference holds only what the parsed value
    // keeps.
    after = HeapInUse();
    values = CountValues(value.Get());
  } else {
    // nlohmann parses the std::string already held in Documents, so no input copy needs
    // subtracting.
    before = HeapInUse();
    nlohmann::json value = nlohmann::json::parse(document.utf8);
    after = HeapInUse();
    values = CountValues(value);
  }
  std::printf("%lld %lld\n", static_cast<long long>(values),
              static_cast<long long>(after - before));
  return 0;
}

void Memory(benchmark::State& state, const std::string& library, const TDocument* document) {
  // The same binary is re-run through /proc/self/exe, which ties this measurement to Linux. The
  // probe process parses only the one document.
  std::string command = std::filesystem::read_symlink("/proc/self/exe").string() +
                        " --memory-probe " + library + " " + document->name;
  long long values = 0;
  long long bytes = 0;
  for (auto _ : state) {
    FILE* probe = popen(command.c_str(), "r");
    // A result counts only when both numbers were read from the probe's output.
    bool read = probe && std::fscanf(probe, "%lld %lld", &values, &bytes) == 2;
    if (probe) pclose(probe);
    // Zero values is treated as failure too, which keeps the division below from dividing by zero.
    // A probe given an unknown document name exits 1 without printing and lands here.
    if (!read || values == 0) {
      state.SkipWithError("the memory probe failed");
      return;
    }
  }
  state.counters["values"] = static_cast<double>(values);
  // For example, 2,000,000 heap bytes over 100,000 values report 20 bytes per value.
  state.counters["heap_bytes_per_value"] = static_cast<double>(bytes) / static_cast<double>(values);
}

void MemoryLumora(benchmark::State& state, const TDocument* document) {
  Memory(state, "lumora", document);
}

void MemoryNlohmann(benchmark::State& state, const TDocument* document) {
  Memory(state, "nlohmann", document);
}

// ---- resident memory of a large array, before, at its peak and after its release ----
//
// Also measured in a fresh process, so that the pool's state starts from nothing.

constexpr int kLargeArrayElements = 10000000;

// The second field of statm is resident pages. Pages times page size is then divided by 1e6, so
// these are decimal MB. -1 signals failure, and ResidentLargeArray checks it through before.
double ResidentMegabytes() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
  std::fclose(statm);
  return read ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6
              : -1;
}

// Prints "before peak after" in MB for an array of kLargeArrayElements integers.
int ResidentProbe() {
  const double before = ResidentMegabytes();
  IJsonValue array = lumora::json::NewJsonValue(lumora::json::jtArray);
  lumora::json::TJsonArray* elements = array->ArrayPtr();
  for (int i = 0; i < kLargeArrayElements; ++i) elements->Append(lumora::json::NewJsonInteger(i));
  const double peak = ResidentMegabytes();
  // after is read once the only handle to the array has been cleared, showing how much resident
  // memory the release gives back.
  array = nullptr;
  const double after = ResidentMegabytes();
  std::printf("%.1f %.1f %.1f\n", before, peak, after);
  return 0;
}

void ResidentLargeArray(benchmark::State& state) {
  std::string command =
      std::filesystem::read_symlink("/proc/self/exe").string() + " --resident-probe";
  double before = 0;
  double peak = 0;
  double after = 0;
  for (auto _ : state) {
    FILE* probe = popen(command.c_str(), "r");
    bool read = probe && std::fscanf(probe, "%lf %lf %lf", &before, &peak, &after) == 3;
    if (probe) pclose(probe);
    if (!read || before < 0) {
      state.SkipWithError("the resident probe failed");
      return;
    }
  }
  state.counters["resident_mb_before"] = before;
  state.counters["resident_mb_peak"] = peak;
  state.counters["resident_mb_after_release"] = after;
  // For example, a 400 MB rise over 10,000,000 elements gives 400e6 / 1e7 = 40 bytes per element.
  state.counters["resident_bytes_per_element"] = (peak - before) * 1e6 / kLargeArrayElements;
}

void LoadDocuments() {
  // A missing suite file is reported and skipped. The generated catalogue is always added, so the
  // list is never empty.
  for (const char* name : {"twitter", "citm_catalog", "canada"}) {
    std::string bytes = ReadFile(DataFolder() + "/" + name + ".json");
    if (bytes.empty()) {
      std::fprintf(stderr, "json_bench: %s/%s.json is missing or empty; skipped\n",
                   DataFolder().c_str(), name);
      continue;
    }
    Documents().push_back({name, std::move(bytes)});
  }
  Documents().push_back({"catalogue", GenerateCatalogue()});
}

void RegisterAll() {
  benchmark::RegisterBenchmark("Resident/Lumora/array10M", ResidentLargeArray)->Iterations(1);
  for (const TDocument& document : Documents()) {
    const TDocument* doc = &document;
    benchmark::RegisterBenchmark(("Parse/Lumora/" + doc->name).c_str(), ParseLumora, doc);
    benchmark::RegisterBenchmark(("Parse/RapidJSON/" + doc->name).c_str(), ParseRapidJson, doc);
    benchmark::RegisterBenchmark(("Parse/nlohmann/" + doc->name).c_str(), ParseNlohmann, doc);
    benchmark::RegisterBenchmark(("Write/Lumora/" + doc->name).c_str(), WriteLumora, doc);
    benchmark::RegisterBenchmark(("WriteUtf8/Lumora/" + doc->name).c_str(), WriteUtf8Lumora, doc);
    benchmark::RegisterBenchmark(("Write/RapidJSON/" + doc->name).c_str(), WriteRapidJson, doc);
    benchmark::RegisterBenchmark(("Write/nlohmann/" + doc->name).c_str(), WriteNlohmann, doc);
    // These run one iteration each, because every iteration starts a whole process and its result
    // does not vary with repetition.
    benchmark::RegisterBenchmark(("Memory/Lumora/" + doc->name).c_str(), MemoryLumora, doc)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("Memory/nlohmann/" + doc->name).c_str(), MemoryNlohmann, doc)
        ->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // This probe is answered before LoadDocuments, so the probe process has neither read the suite
  // files nor generated the catalogue, keeping its before figure small.
  if (argc == 2 && std::string(argv[1]) == "--resident-probe") return ResidentProbe();
  LoadDocuments();
  // The memory probe needs the documents to find one by name. It is handled before
  // benchmark::Initialize, so its extra arguments never reach the benchmark flag parser.
  if (argc == 4 && std::string(argv[1]) == "--memory-probe") {
    for (const TDocument& document : Documents()) {
      if (document.name == argv[3]) return MemoryProbe(argv[2], document);
    }
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
