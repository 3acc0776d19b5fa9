#include "base/json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

using Ordered = nlohmann::ordered_json;

const Json& NullJson() {
  static const Json null;
  return null;
}

Json FromOrdered(const Ordered& in) {
  switch (in.type()) {
    case Ordered::value_t::boolean:
      return Json(in.get<bool>());
    case Ordered::value_t::number_integer:
      return Json(in.get<int64_t>());
    case Ordered::value_t::number_unsigned: {
      const uint64_t u = in.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return Json(static_cast<int64_t>(u));
      return Json(static_cast<double>(u));
    }
    case Ordered::value_t::number_float:
      return Json(in.get<double>());
    case Ordered::value_t::string:
      return Json(in.get_ref<const std::string&>());
    case Ordered::value_t::array: {
      Json out = Json::MakeArray();
      out.GetItems().reserve(in.size());
      for (const auto& item : in) out.Push(FromOrdered(item));
      return out;
    }
    case Ordered::value_t::object: {
      Json out = Json::MakeObject();
      for (const auto& [key, item] : in.items()) out[key] = FromOrdered(item);
      return out;
    }
    default:
      return Json();
  }
}

Ordered ToOrdered(const Json& in) {
  switch (in.GetKind()) {
    case Json::Kind::Null:
      return nullptr;
    case Json::Kind::Bool:
      return in.AsBool();
    case Json::Kind::Int:
      return in.AsInt();
    case Json::Kind::Float: {
      const double d = in.AsDouble();
      return std::isfinite(d) ? Ordered(d) : Ordered(nullptr);
    }
    case Json::Kind::String:
      return in.StringRef();
    case Json::Kind::Array: {
      Ordered out = Ordered::array();
      for (const Json& item : in.GetItems()) out.push_back(ToOrdered(item));
      return out;
    }
    case Json::Kind::Object: {
      Ordered out = Ordered::object();
      for (const auto& [key, item] : in.GetMembers()) out[key] = ToOrdered(item);
      return out;
    }
  }
  return nullptr;
}

// Deeper documents are refused before parsing: turning them into our type
// recurses once per level, and outside text (model replies, files) can nest
// without limit.
constexpr int kMaxDepth = 512;


}  // namespace

Json Json::MakeArray(Items items) {
  Json out;
  out.value_ = std::move(items);
  return out;
}

Json Json::MakeObject() {
  Json out;
  out.value_ = Members{};
  return out;
}

Result<Json> Json::Parse(std::string_view text) {
  if (JsonNestingDepth(text, kMaxDepth) > kMaxDepth) {
    return MakeError("JSON nests deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  try {
    return FromOrdered(Ordered::parse(text.begin(), text.end()));
  } catch (const nlohmann::json::parse_error& e) {
    return MakeError("JSON parse error at byte " + std::to_string(e.byte) + ": " + e.what());
  } catch (const std::exception& e) {
    return MakeError(std::string("JSON parse error: ") + e.what());
  }
}

std::string Json::Dump(int indent) const {
  return ToOrdered(*this).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Json::AsBool(bool fallback) const {
  return IsBool() ? std::get<bool>(value_) : fallback;
}

int64_t Json::AsInt(int64_t fallback) const {
  if (IsInt()) return std::get<int64_t>(value_);
  if (GetKind() == Kind::Float) {
    const double d = std::get<double>(value_);
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  return fallback;
}

double Json::AsDouble(double fallback) const {
  if (GetKind() == Kind::Float) return std::get<double>(value_);
  if (IsInt()) return static_cast<double>(std::get<int64_t>(value_));
  return fallback;
}

std::string Json::AsString(std::string fallback) const {
  return IsString() ? std::get<std::string>(value_) : std::move(fallback);
}

const std::string& Json::StringRef() const {
  static const std::string empty;
  return IsString() ? std::get<std::string>(value_) : empty;
}

const Json* Json::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const auto& [name, item] : std::get<Members>(value_)) {
    if (name == key) return &item;
  }
  return nullptr;
}

Json* Json::Find(std::string_view key) {
  return const_cast<Json*>(static_cast<const Json*>(this)->Find(key));
}

const Json& Json::operator[](std::string_view key) const {
  const Json* found = Find(key);
  return found ? *found : NullJson();
}

Json& Json::operator[](std::string_view key) {
  if (IsNull()) value_ = Members{};
  assert(IsObject());
  if (Json* found = Find(key)) return *found;
  auto& members = std::get<Members>(value_);
  members.emplace_back(std::string(key), Json());
  return members.back().second;
}

bool Json::Erase(std::string_view key) {
  if (!IsObject()) return false;
  auto& members = std::get<Members>(value_);
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->first == key) {
      members.erase(it);
      return true;
    }
  }
  return false;
}

const Json::Members& Json::GetMembers() const {
  static const Members none;
  return IsObject() ? std::get<Members>(value_) : none;
}

const Json& Json::At(size_t index) const {
  if (!IsArray()) return NullJson();
  const auto& items = std::get<Items>(value_);
  return index < items.size() ? items[index] : NullJson();
}

Json& Json::At(size_t index) {
  assert(IsArray() && index < std::get<Items>(value_).size());
  return std::get<Items>(value_)[index];
}

void Json::Push(Json item) {
  if (IsNull()) value_ = Items{};
  assert(IsArray());
  std::get<Items>(value_).push_back(std::move(item));
}

const Json::Items& Json::GetItems() const {
  static const Items none;
  return IsArray() ? std::get<Items>(value_) : none;
}

Json::Items& Json::GetItems() {
  if (IsNull()) value_ = Items{};
  assert(IsArray());
  return std::get<Items>(value_);
}

size_t Json::size() const {
  switch (GetKind()) {
    case Kind::Array:
      return std::get<Items>(value_).size();
    case Kind::Object:
      return std::get<Members>(value_).size();
    case Kind::String:
      return std::get<std::string>(value_).size();
    default:
      return 0;
  }
}

bool Json::operator==(const Json& other) const {
  if (IsNumber() && other.IsNumber() && GetKind() != other.GetKind()) {
    return AsDouble() == other.AsDouble();
  }
  return value_ == other.value_;
}

int JsonNestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return limit + 1;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}
