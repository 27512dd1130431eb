// Checking a value against a schema that is itself a JSON value.
//
// A rule is an object with the optional members "type", "name", "inherit", "required",
// "mapping", "sequence", "unique", "enum", "length" and "range". A rule with a "name" is
// registered under it, and a rule whose "inherit" names a registered rule takes from that rule
// every member it lacks itself. For example, with the definitions
//
//   [{"name": "version", "type": "str", "length": {"min": 1}}]
//
// the schema {"type": "seq", "sequence": {"type": "map", "mapping":
// {"Ver_Number": {"inherit": "version"}}}} accepts [{"Ver_Number": "101"}].
//
// Every violation goes to the callback with its kind and the path of the offending value: ""
// for the checked value itself, ".name" for a member, "[3]" for an element, joined for deeper
// values. Checking never raises an error.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "json/value.h"

namespace lumora::json {

// The kinds of violation.
enum TJsonSchemaViolation : int {
  jsvMalformedRule = 0,     // also a rule that inherits from itself, directly or through others
  jsvRequiredMissing = 1,   // the rule's "required" is true and the value is missing
  jsvWrongType = 2,         // the value is not of the rule's "type"
  jsvMemberMissing = 3,     // a member the "mapping" names is absent from the object
  jsvMemberNotAllowed = 4,  // an object member the "mapping" does not name
  jsvDuplicate = 5,         // a repeated element (or element member) where "unique" is set
  jsvNotInEnum = 6,         // the value's text is not the text of an element of "enum"
  jsvLengthOutside = 7,     // a text's length or an array's count is outside "length"
  jsvRangeOutside = 8,      // the value is outside "range"
};

// Receives one violation. The path is nothing for a rule that is malformed as a whole (its
// "length", "range" or "enum", or a schema or definitions that are no rules); for a "required"
// or "unique" option that is not a boolean it is the option's name.
using TJsonSchemaCallback =
    std::function<void(void* sender, int kind, std::optional<std::u16string_view> path)>;

// Checks value (which may be nothing) against the rule schema, after registering the named rules
// of definitions (an array of rules, or nothing). Returns whether the value passed; a malformed
// rule counts as a failure. The callback may be empty.
bool CheckAgainstSchema(const IJsonValue& value, const IJsonValue& schema,
                        const IJsonValue& definitions, const TJsonSchemaCallback& callback,
                        void* sender);
// The same with the schema and the definitions given as JSON text, each read by ParseText.
bool CheckAgainstSchema(const IJsonValue& value, std::u16string_view schema,
                        std::u16string_view definitions, const TJsonSchemaCallback& callback,
                        void* sender);

}  // namespace lumora::json
