// The project-file reader: one content walker, written against a small
// adapter, run over simdjson's document (fast path) or nlohmann-json's
// (precise path, used for error positions and as a fallback).
#include "tool/ProjectReader.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <simdjson.h>
#include <string_view>

#include "tool/ReadError.h"

namespace tarnix::tool {
namespace {

enum class JsonKind { kNull, kBool, kInteger, kBigInteger, kFloat, kString, kArray, kObject };

const char* KindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::kNull: return "null";
    case JsonKind::kBool: return "a true/false value";
    case JsonKind::kInteger:
    case JsonKind::kBigInteger:
    case JsonKind::kFloat: return "a number";
    case JsonKind::kString: return "a text";
    case JsonKind::kArray: return "an array";
    case JsonKind::kObject: return "an object";
  }
  return "a value";
}

// ---- Adapters: the few operations the walker needs.

class SimdNode {
 public:
  explicit SimdNode(simdjson::dom::element element) : element_(element) {}
  JsonKind Kind() const {
    switch (element_.type()) {
      case simdjson::dom::element_type::ARRAY: return JsonKind::kArray;
      case simdjson::dom::element_type::OBJECT: return JsonKind::kObject;
      case simdjson::dom::element_type::INT64: return JsonKind::kInteger;
      case simdjson::dom::element_type::UINT64: return JsonKind::kBigInteger;
      case simdjson::dom::element_type::DOUBLE: return JsonKind::kFloat;
      case simdjson::dom::element_type::STRING: return JsonKind::kString;
      case simdjson::dom::element_type::BOOL: return JsonKind::kBool;
      case simdjson::dom::element_type::NULL_VALUE: return JsonKind::kNull;
    }
    return JsonKind::kNull;
  }
  std::string_view String() const { return element_.get_string().value_unsafe(); }
  long long Integer() const { return element_.get_int64().value_unsafe(); }
  double Number() const {
    switch (element_.type()) {
      case simdjson::dom::element_type::INT64:
        return static_cast<double>(element_.get_int64().value_unsafe());
      case simdjson::dom::element_type::UINT64:
        return static_cast<double>(element_.get_uint64().value_unsafe());
      default: return element_.get_double().value_unsafe();
    }
  }
  template <class F>
  void Members(F&& visit) const {
    // Copied out first: the result object is a temporary that a range-for
    // over value_unsafe() would leave dangling.
    simdjson::dom::object object = element_.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair field : object) {
      visit(field.key, SimdNode(field.value));
    }
  }
  template <class F>
  void Elements(F&& visit) const {
    std::size_t index = 0;
    simdjson::dom::array array = element_.get_array().value_unsafe();
    for (simdjson::dom::element item : array) {
      visit(index++, SimdNode(item));
    }
  }

 private:
  simdjson::dom::element element_;
};

class NlohmannNode {
 public:
  explicit NlohmannNode(const nlohmann::ordered_json& json) : json_(&json) {}
  JsonKind Kind() const {
    switch (json_->type()) {
      case nlohmann::json::value_t::array: return JsonKind::kArray;
      case nlohmann::json::value_t::object: return JsonKind::kObject;
      case nlohmann::json::value_t::number_integer: return JsonKind::kInteger;
      case nlohmann::json::value_t::number_unsigned:
        return json_->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                   ? JsonKind::kBigInteger
                   : JsonKind::kInteger;
      case nlohmann::json::value_t::number_float: return JsonKind::kFloat;
      case nlohmann::json::value_t::string: return JsonKind::kString;
      case nlohmann::json::value_t::boolean: return JsonKind::kBool;
      default: return JsonKind::kNull;
    }
  }
  std::string_view String() const { return json_->get_ref<const std::string&>(); }
  long long Integer() const { return json_->get<long long>(); }
  double Number() const { return json_->get<double>(); }
  template <class F>
  void Members(F&& visit) const {
    for (const auto& [key, value] : json_->items()) visit(std::string_view(key), NlohmannNode(value));
  }
  template <class F>
  void Elements(F&& visit) const {
    std::size_t index = 0;
    for (const auto& item : *json_) visit(index++, NlohmannNode(item));
  }

 private:
  const nlohmann::ordered_json* json_;
};

// ---- The walker: the project format, checked key by key.

template <class Node>
class Walker {
 public:
  explicit Walker(ProjectBuilder& builder) : builder_(builder) {}

  void Project(const Node& root) {
    if (root.Kind() != JsonKind::kObject) {
      TopFail("the project must be a JSON object, not " + std::string(KindName(root.Kind())));
    }
    std::string_view seen[8];
    std::size_t seenCount = 0;
    root.Members([&](std::string_view key, const Node& value) {
      for (std::size_t i = 0; i < seenCount; ++i) {
        if (seen[i] == key) TopFail("key \"" + std::string(key) + "\" is given twice");
      }
      if (seenCount < 8) seen[seenCount++] = key;
      if (key == "unitSystem") {
        std::string_view system = TopString(key, value);
        if (system == "inch-pound") {
          builder_.SetUnitType(0);
        } else if (system == "metric") {
          builder_.SetUnitType(1);
        } else {
          TopFail("\"unitSystem\" must be \"inch-pound\" or \"metric\", not \"" +
                  std::string(system) + "\"");
        }
      } else if (key == "systemCacheDir") {
        builder_.SetSystemCacheDir(TopString(key, value));
      } else if (key == "description") {
        TopString(key, value);
      } else if (key == "projectConfig") {
        ProjectConfig(value);
      } else if (key == "streams") {
        Items(value, "streams", "stream", false);
      } else if (key == "simulationCase") {
        SimulationCase(value);
      } else if (key == "lines") {
        Lines(value);
      } else {
        TopFail("unknown key \"" + std::string(key) +
                "\" at the top level (known: \"unitSystem\", \"systemCacheDir\", "
                "\"description\", \"projectConfig\", \"streams\", \"simulationCase\", \"lines\")");
      }
    });
  }

 private:
  [[noreturn]] void TopFail(const std::string& what) { throw ReadError(builder_.File(), "", what); }

  std::string_view TopString(std::string_view key, const Node& value) {
    if (value.Kind() != JsonKind::kString) {
      TopFail("\"" + std::string(key) + "\" must be a text, not " + KindName(value.Kind()));
    }
    return value.String();
  }

  void ExpectKind(const Node& value, JsonKind kind, const Place& place, std::string_view key) {
    if (value.Kind() != kind) {
      builder_.Fail(place, {}, "\"" + std::string(key) + "\" must be " + KindName(kind) +
                                   ", not " + KindName(value.Kind()));
    }
  }

  long long ClassId(const Node& value, const Place& place) {
    JsonKind kind = value.Kind();
    if (kind == JsonKind::kInteger) return value.Integer();
    if (kind == JsonKind::kFloat || kind == JsonKind::kBigInteger) {
      builder_.Fail(place, {}, "\"class\" must be a whole number (a class id such as 3305)");
    }
    builder_.Fail(place, {}, std::string("\"class\" must be a number, not ") + KindName(kind));
  }

  // {"value": NUMBER, "units": "TEXT"}
  void NumberValue(const Node& value, const Place& place, std::string_view valueName,
                   double& number, std::string_view& units) {
    bool haveNumber = false, haveUnits = false;
    value.Members([&](std::string_view key, const Node& field) {
      if (key == "value") {
        JsonKind kind = field.Kind();
        if (kind != JsonKind::kInteger && kind != JsonKind::kBigInteger && kind != JsonKind::kFloat) {
          builder_.Fail(place, valueName,
                        std::string("\"value\" must be a number, not ") + KindName(kind));
        }
        if (haveNumber) builder_.Fail(place, valueName, "\"value\" is given twice");
        number = field.Number();
        haveNumber = true;
      } else if (key == "units") {
        if (field.Kind() != JsonKind::kString) {
          builder_.Fail(place, valueName,
                        std::string("\"units\" must be a text, not ") + KindName(field.Kind()));
        }
        if (haveUnits) builder_.Fail(place, valueName, "\"units\" is given twice");
        units = field.String();
        haveUnits = true;
      } else {
        builder_.Fail(place, valueName,
                      "unknown key \"" + std::string(key) + "\" (a number value has \"value\" and \"units\")");
      }
    });
    if (!haveNumber) builder_.Fail(place, valueName, "the number value has no \"value\"");
    if (!haveUnits) builder_.Fail(place, valueName, "the number value has no \"units\"");
  }

  void Values(OvItem& item, const Node& values, const Place& place) {
    ExpectKind(values, JsonKind::kObject, place, "values");
    values.Members([&](std::string_view valueName, const Node& value) {
      JsonKind kind = value.Kind();
      if (kind == JsonKind::kString) {
        builder_.SetText(item, valueName, value.String(), place);
      } else if (kind == JsonKind::kObject) {
        double number = 0.0;
        std::string_view units;
        NumberValue(value, place, valueName, number, units);
        builder_.SetNumber(item, valueName, number, units, place);
      } else {
        builder_.Fail(place, valueName,
                      std::string("a value must be a text or {\"value\": NUMBER, \"units\": \"UNITS\"}, not ") +
                          KindName(kind));
      }
    });
  }

  // Streams of the project, or objects of the simulation case.
  void Items(const Node& list, std::string_view listName, std::string_view kind, bool simCase) {
    if (list.Kind() != JsonKind::kArray) {
      TopFail("\"" + std::string(listName) + "\" must be an array, not " + KindName(list.Kind()));
    }
    list.Elements([&](std::size_t index, const Node& entry) {
      Place place{kind, {}, listName, index};
      if (entry.Kind() != JsonKind::kObject) {
        builder_.Fail(place, {}, std::string("must be an object, not ") + KindName(entry.Kind()));
      }
      std::optional<Node> name, classId, parent, values;
      entry.Members([&](std::string_view key, const Node& value) {
        std::optional<Node>* slot = key == "name"     ? &name
                                    : key == "class"  ? &classId
                                    : key == "parent" ? &parent
                                    : key == "values" ? &values
                                                      : nullptr;
        if (!slot) {
          builder_.Fail(place, {}, "unknown key \"" + std::string(key) +
                                       "\" (known: \"name\", \"class\", \"parent\", \"values\")");
        }
        if (*slot) builder_.Fail(place, {}, "key \"" + std::string(key) + "\" is given twice");
        slot->emplace(value);
      });
      if (!name) builder_.Fail(place, {}, "has no \"name\"");
      ExpectKind(*name, JsonKind::kString, place, "name");
      place.name = name->String();
      long long id = 3305;
      if (classId) {
        id = ClassId(*classId, place);
      } else if (simCase) {
        builder_.Fail(place, {}, "has no \"class\" (705 or 905)");
      }
      OvItem& item = simCase ? builder_.AddSimCaseObject(place.name, id, place)
                             : builder_.AddStream(place.name, id, place);
      if (parent) {
        ExpectKind(*parent, JsonKind::kString, place, "parent");
        builder_.SetParent(item, parent->String(), place);
      }
      if (values) Values(item, *values, place);
    });
  }

  void SimulationCase(const Node& value) {
    if (value.Kind() != JsonKind::kObject) {
      TopFail(std::string("\"simulationCase\" must be an object, not ") + KindName(value.Kind()));
    }
    bool haveObjects = false;
    value.Members([&](std::string_view key, const Node& field) {
      if (key != "objects") {
        TopFail("unknown key \"" + std::string(key) + "\" in \"simulationCase\" (known: \"objects\")");
      }
      if (haveObjects) TopFail("\"objects\" of \"simulationCase\" is given twice");
      haveObjects = true;
      Items(field, "simulationCase.objects", "simulation-case object", true);
    });
    // A simulation case without objects is still handed to the module.
    builder_.EnableSimulationCase();
  }

  void ProjectConfig(const Node& value) {
    if (value.Kind() != JsonKind::kObject) {
      TopFail(std::string("\"projectConfig\" must be an object, not ") + KindName(value.Kind()));
    }
    Place place{"projectConfig", {}, {}, 0};
    bool any = false;
    value.Members([&](std::string_view valueName, const Node& field) {
      if (field.Kind() != JsonKind::kObject) {
        builder_.Fail(place, valueName,
                      std::string("must be {\"value\": NUMBER, \"units\": \"UNITS\"}, not ") +
                          KindName(field.Kind()));
      }
      if (any && valueName == kAllowanceValueName) builder_.Fail(place, valueName, "the value is given twice");
      double number = 0.0;
      std::string_view units;
      NumberValue(field, place, valueName, number, units);
      builder_.SetConfigNumber(valueName, number, units, place);
      any = true;
    });
    builder_.EnableConfig();
  }

  void Lines(const Node& list) {
    if (list.Kind() != JsonKind::kArray) {
      TopFail(std::string("\"lines\" must be an array, not ") + KindName(list.Kind()));
    }
    list.Elements([&](std::size_t index, const Node& entry) {
      Place place{"line", {}, "lines", index};
      if (entry.Kind() != JsonKind::kObject) {
        builder_.Fail(place, {}, std::string("must be an object, not ") + KindName(entry.Kind()));
      }
      std::optional<Node> name, classId, stream, method;
      entry.Members([&](std::string_view key, const Node& value) {
        std::optional<Node>* slot = key == "name"     ? &name
                                    : key == "class"  ? &classId
                                    : key == "stream" ? &stream
                                    : key == "method" ? &method
                                                      : nullptr;
        if (!slot) {
          builder_.Fail(place, {}, "unknown key \"" + std::string(key) +
                                       "\" (known: \"name\", \"class\", \"stream\", \"method\")");
        }
        if (*slot) builder_.Fail(place, {}, "key \"" + std::string(key) + "\" is given twice");
        slot->emplace(value);
      });
      if (!name) builder_.Fail(place, {}, "has no \"name\"");
      ExpectKind(*name, JsonKind::kString, place, "name");
      place.name = name->String();
      long long id = classId ? ClassId(*classId, place) : 3305;
      std::optional<std::string_view> streamName;
      if (stream && stream->Kind() != JsonKind::kNull) {
        ExpectKind(*stream, JsonKind::kString, place, "stream");
        streamName = stream->String();
      }
      std::string_view methodName;
      if (method && method->Kind() != JsonKind::kNull) {
        ExpectKind(*method, JsonKind::kString, place, "method");
        methodName = method->String();
      }
      builder_.AddLine(place.name, id, streamName, methodName, place);
    });
  }

  ProjectBuilder& builder_;
};

// nlohmann's parse_error text: "[json.exception.parse_error.101] parse error
// at line 1, column 2: syntax error while parsing ..."; keep what follows
// the position, which we give ourselves.
std::string ParseErrorReason(const char* what) {
  std::string_view text(what);
  std::size_t at = text.find("parse error");
  if (at != std::string_view::npos) {
    std::size_t colon = text.find(": ", at);
    if (colon != std::string_view::npos) return std::string(text.substr(colon + 2));
  }
  std::size_t bracket = text.find("] ");
  return std::string(bracket == std::string_view::npos ? text : text.substr(bracket + 2));
}

std::string PositionText(const std::string& text, std::size_t byteOffset) {
  TextPosition position = PositionOf(text, byteOffset);
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

}  // namespace

std::size_t JsonReadPadding() { return simdjson::SIMDJSON_PADDING; }

TextPosition PositionOf(const std::string& text, std::size_t byteOffset) {
  if (byteOffset > text.size()) byteOffset = text.size();
  TextPosition position{1, 1};
  for (std::size_t i = 0; i < byteOffset; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((c & 0xC0) != 0x80) {  // count characters, not UTF-8 continuation bytes
      ++position.column;
    }
  }
  return position;
}

LoadedProject ReadProjectPrecise(const std::string& text, const std::string& file) {
  nlohmann::ordered_json document;
  try {
    document = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // `byte` counts the characters read, the faulty one included.
    std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
    throw ReadError(file, PositionText(text, offset), ParseErrorReason(error.what()));
  } catch (const nlohmann::json::out_of_range& error) {
    // A number beyond the range of a double; the message quotes its text.
    std::string_view what(error.what());
    std::string place;
    std::size_t open = what.find('\'');
    std::size_t close = what.rfind('\'');
    if (open != std::string_view::npos && close > open) {
      std::size_t found = text.find(what.substr(open + 1, close - open - 1));
      if (found != std::string::npos) place = PositionText(text, found);
    }
    throw ReadError(file, place, "the number is not finite (too large for a double)");
  }
  ProjectBuilder builder(file);
  Walker<NlohmannNode>(builder).Project(NlohmannNode(document));
  return builder.Finish();
}

LoadedProject ReadProject(const std::string& text, const std::string& file) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // Parse in place when the text carries the parser's padding, else copy.
  bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
  simdjson::error_code error = parser.parse(text.data(), text.size(), !padded).get(root);
  if (error) return ReadProjectPrecise(text, file);
  ProjectBuilder builder(file);
  Walker<SimdNode>(builder).Project(SimdNode(root));
  return builder.Finish();
}

}  // namespace tarnix::tool
