// The block that holds an array or object value together with its element store or member
// table (with an array's first slots), so that a container costs one allocation from the node
// pool.
#pragma once

#include "json/array.h"
#include "json/member_table.h"
#include "json/value.h"

namespace lumora::json {

template <typename TPart>
struct TJsonContainerBlock {
  alignas(TJsonValue) unsigned char Value[sizeof(TJsonValue)];
  alignas(TPart) unsigned char Part[sizeof(TPart)];
};

using TJsonArrayBlock = TJsonContainerBlock<TJsonArray>;
using TJsonObjectBlock = TJsonContainerBlock<TJsonTableString>;

// A short array (up to its slots in place) takes one cache line's worth of memory.
static_assert(sizeof(TJsonArrayBlock) <= 64);

}  // namespace lumora::json
