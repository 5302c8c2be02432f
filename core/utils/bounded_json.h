#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

// JSON from outside read with a bound on its nesting. The parser keeps a frame per open array or
// object, so a few megabytes of "[" would cost hundreds of megabytes to parse; no document we
// read nests anywhere near kMaxDepth, so one that does is refused before parsing starts.
//
//   const Json object = BoundedJson::parse(body);
//   if (object.is_discarded()) ... // not JSON, or nested too deep
namespace BoundedJson {

constexpr int kMaxDepth = 64;

// Whether no array or object in `text` (JSON or not) lies deeper than `maxDepth` (brackets in
// texts do not count).
bool nestsWithin(std::string_view text, int maxDepth = kMaxDepth);

// `text` parsed without exceptions; a discarded value when it is not JSON or nests too deep.
nlohmann::ordered_json parse(std::string_view text, int maxDepth = kMaxDepth);

} // namespace BoundedJson
