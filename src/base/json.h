// A small JSON document type with value semantics and ordered objects.
// Parsing and printing go through nlohmann/json inside json.cpp; no other file
// includes it, so the rest of the code sees only this type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

class Json {
 public:
  enum class Kind { Null, Bool, Int, Float, String, Array, Object };
  using Members = std::vector<std::pair<std::string, Json>>;
  using Items = std::vector<Json>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Json(T value) : value_(static_cast<int64_t>(value)) {}
  Json(double value) : value_(value) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(std::string_view value) : value_(std::string(value)) {}

  static Json MakeArray(Items items = {});
  static Json MakeObject();

  // Strict JSON; the error names the byte where parsing stopped.
  static Result<Json> Parse(std::string_view text);
  // Compact when indent < 0, else pretty with that many spaces and "\n" line ends.
  // Invalid UTF-8 inside strings is printed as U+FFFD rather than failing.
  std::string Dump(int indent = -1) const;

  Kind GetKind() const { return static_cast<Kind>(value_.index()); }
  bool IsNull() const { return GetKind() == Kind::Null; }
  bool IsBool() const { return GetKind() == Kind::Bool; }
  bool IsInt() const { return GetKind() == Kind::Int; }
  bool IsNumber() const { return GetKind() == Kind::Int || GetKind() == Kind::Float; }
  bool IsString() const { return GetKind() == Kind::String; }
  bool IsArray() const { return GetKind() == Kind::Array; }
  bool IsObject() const { return GetKind() == Kind::Object; }

  // Readers that fall back when the value is of another kind.
  bool AsBool(bool fallback = false) const;
  int64_t AsInt(int64_t fallback = 0) const;     // a float with no fraction counts
  double AsDouble(double fallback = 0) const;    // an integer counts
  std::string AsString(std::string fallback = {}) const;
  const std::string& StringRef() const;          // empty unless a string

  // Objects. A missing key reads as null; writing to a null makes it an object.
  const Json* Find(std::string_view key) const;
  Json* Find(std::string_view key);
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  const Json& operator[](std::string_view key) const;
  Json& operator[](std::string_view key);
  bool Erase(std::string_view key);
  const Members& GetMembers() const;

  // Arrays. Appending to a null makes it an array.
  const Json& At(size_t index) const;  // null when out of range
  Json& At(size_t index);
  void Push(Json item);
  const Items& GetItems() const;
  Items& GetItems();

  // Members of an object, items of an array, bytes of a string; else 0.
  size_t size() const;
  bool empty() const { return size() == 0; }

  bool operator==(const Json& other) const;

 private:
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, Items, Members> value_;
};

// Deepest bracket nesting of `text` (both kinds, outside strings). Stops as
// soon as the depth exceeds `limit` and returns limit + 1. Our DOM is built
// recursively, so outside text is measured before it is parsed.
int JsonNestingDepth(std::string_view text, int limit);
