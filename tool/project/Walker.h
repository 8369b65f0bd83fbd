// The one walker of the project format, over either node adapter: it checks
// the document key by key, in order, and hands what it reads to the builder.
#ifndef TARNIX_TOOL_PROJECT_WALKER_H_
#define TARNIX_TOOL_PROJECT_WALKER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/vocabulary.h"
#include "tool/ProjectReader.h"
#include "tool/ReadError.h"
#include "tool/project/JsonNodes.h"

namespace tarnix::tool::project {

// ---- The walker: the project format, checked key by key.

// Called after the walk of each top-level "streams" or "lines" array, with
// the array's name: the chunked reader walks a skeleton of the file whose
// large arrays are empty and hands their entries, read elsewhere, to the
// builder at that point, so the builder sees the calls of a walk of the
// whole file in the same order.
class ListSplice {
 public:
  virtual void AfterList(std::string_view list) = 0;

 protected:
  ~ListSplice() = default;
};

// `Builder` is a ProjectBuilder: of the whole file, or of a part of its
// streams or lines read on another thread (tool/project/Chunks.cpp).
template <class Node, class Builder = ProjectBuilder>
class Walker {
 public:
  explicit Walker(Builder& builder, ListSplice* splice = nullptr)
      : builder_(builder), splice_(splice) {}

  // The entries of a "streams" or a "lines" array alone.
  void StreamList(Node list) { Items(list, "streams", "stream", false); }
  void LineList(Node list) { Lines(list); }

  void Project(Node root) {
    JsonKind kind = root.Kind();
    if (kind != JsonKind::kObject) {
      TopFail("the project must be a JSON object, not " + std::string(KindName(kind)));
    }
    std::vector<std::string> seen;
    root.Members([&](std::string_view key, Node value) {
      for (const std::string& earlier : seen) {
        if (earlier == key) TopFail("key \"" + std::string(key) + "\" is given twice");
      }
      seen.emplace_back(key);
      if (Is(key, "unitSystem")) {
        std::string_view system = TopString(key, value);
        if (system == "inch-pound") {
          builder_.SetUnitType(0);
        } else if (system == "metric") {
          builder_.SetUnitType(1);
        } else {
          TopFail("\"unitSystem\" must be \"inch-pound\" or \"metric\", not " + Quoted(system));
        }
      } else if (Is(key, "systemCacheDir")) {
        builder_.SetSystemCacheDir(TopString(key, value));
      } else if (Is(key, "description")) {
        TopString(key, value);
      } else if (Is(key, "projectConfig")) {
        ProjectConfig(value);
      } else if (Is(key, "streams")) {
        Items(value, "streams", "stream", false);
        if (splice_) splice_->AfterList("streams");
      } else if (Is(key, "simulationCase")) {
        SimulationCase(value);
      } else if (Is(key, "lines")) {
        Lines(value);
        if (splice_) splice_->AfterList("lines");
      } else {
        TopFail("unknown key " + Quoted(key) +
                " at the top level (known: \"unitSystem\", \"systemCacheDir\", "
                "\"description\", \"projectConfig\", \"streams\", \"simulationCase\", \"lines\")");
      }
    });
  }

 private:
  // A value of an item, kept until the item exists (its name may come
  // after its values). Texts point into the parsed document.
  struct PendingValue {
    std::string_view name;
    bool isText;
    std::string_view text;  // the text, or the units of a number
    double number;
  };

  // A fault found before the item's name was read, shown once it is known.
  struct Deferred {
    std::string valueName;
    std::string what;
  };

  [[noreturn]] void TopFail(const std::string& what) { throw ReadError(builder_.File(), "", what); }

  std::string_view TopString(std::string_view key, Node& value) {
    std::string_view text;
    if (!value.TryString(text)) {
      TopFail("\"" + std::string(key) + "\" must be a text, not " + KindName(value.Kind()));
    }
    return text;
  }

  std::string_view ItemString(Node& value, const Place& place, std::string_view key) {
    std::string_view text;
    if (!value.TryString(text)) {
      builder_.Fail(place, {},
                    "\"" + std::string(key) + "\" must be a text, not " + KindName(value.Kind()));
    }
    return text;
  }

  // A text, or null: the same as leaving the key out.
  std::optional<std::string_view> OptionalString(Node& value, const Place& place,
                                                 std::string_view key) {
    std::string_view text;
    if (value.TryString(text)) return text;
    if (value.TryNull()) return std::nullopt;
    return ItemString(value, place, key);  // the fault
  }

  // An entry of the streams, simulation-case or lines list.
  void RequireObject(Node& entry, const Place& place) {
    const JsonKind kind = entry.Kind();
    if (kind != JsonKind::kObject) {
      builder_.Fail(place, {}, std::string("must be an object, not ") + KindName(kind));
    }
  }

  // The "name" and "class" keys every entry may have: true when `key` is
  // one of them, with `repeated` set when it was given before.
  bool NameOrClass(std::string_view key, Node& value, const Place& place,
                   std::optional<std::string_view>& name, std::optional<long long>& classId,
                   bool& repeated) {
    if (Is(key, "name")) {
      repeated = name.has_value();
      name = ItemString(value, place, key);
      return true;
    }
    if (Is(key, "class")) {
      repeated = classId.has_value();
      classId = ClassId(value, place);
      return true;
    }
    return false;
  }

  long long ClassId(Node& value, const Place& place) {
    long long classId = 0;
    if (value.TryInteger(classId)) return classId;
    JsonKind kind = value.Kind();
    if (IsNumber(kind))
      builder_.Fail(place, {}, "\"class\" must be a whole number (a class id such as 3305)");
    builder_.Fail(place, {}, std::string("\"class\" must be a number, not ") + KindName(kind));
  }

  // {"value": NUMBER, "units": "TEXT"}; false with `error` set on a fault.
  bool NumberValue(Node& value, double& number, std::string_view& units, std::string& error) {
    bool haveNumber = false, haveUnits = false;
    value.Members([&](std::string_view key, Node field) {
      if (!error.empty()) return;
      if (Is(key, "value")) {
        // Read at once: the number's kind is asked only when it is not one.
        double read = 0.0;
        if (!field.TryNumber(read)) {
          error = std::string("\"value\" must be a number, not ") + KindName(field.Kind());
        } else if (haveNumber) {
          error = "\"value\" is given twice";
        } else {
          number = read;
          haveNumber = true;
        }
      } else if (Is(key, "units")) {
        std::string_view text;
        if (!field.TryString(text)) {
          error = std::string("\"units\" must be a text, not ") + KindName(field.Kind());
        } else if (haveUnits) {
          error = "\"units\" is given twice";
        } else {
          units = text;
          haveUnits = true;
        }
      } else {
        error = "unknown key " + Quoted(key) + " (a number value has \"value\" and \"units\")";
      }
    });
    if (error.empty() && !haveNumber) error = "the number value has no \"value\"";
    if (error.empty() && !haveUnits) error = "the number value has no \"units\"";
    return error.empty();
  }

  void CollectValues(Node& values, std::vector<PendingValue>& pending,
                     std::optional<Deferred>& deferred) {
    JsonKind kind = values.Kind();
    if (kind != JsonKind::kObject) {
      deferred = Deferred{"", std::string("\"values\" must be an object, not ") + KindName(kind)};
      return;
    }
    if constexpr (requires {
                    values.ValueMembers([](std::string_view, bool, std::string_view, double) {});
                  }) {
      // The plain adapter's one loop (its faults go to the other readers).
      values.ValueMembers(
          [&](std::string_view valueName, bool isText, std::string_view text, double number) {
            pending.push_back(PendingValue{valueName, isText, text, number});
          });
      return;
    }
    values.Members([&](std::string_view valueName, Node value) {
      if (deferred) return;
      std::string_view text;
      if (value.TryString(text)) {
        pending.push_back(PendingValue{valueName, true, text, 0.0});
        return;
      }
      PendingValue entry{valueName, false, {}, 0.0};
      if constexpr (requires { value.NumberObject(entry.number, entry.text); }) {
        // The fast adapter's direct read: its faults (a value neither a
        // text nor an object among them) go to the precise reader.
        value.NumberObject(entry.number, entry.text);
        pending.push_back(entry);
      } else {
        JsonKind valueKind = value.Kind();
        if (valueKind == JsonKind::kObject) {
          std::string error;
          if (NumberValue(value, entry.number, entry.text, error)) {
            pending.push_back(entry);
          } else {
            deferred = Deferred{std::string(valueName), error};
          }
        } else {
          deferred = Deferred{std::string(valueName),
                              std::string("a value must be a text or {\"value\": NUMBER, "
                                          "\"units\": \"UNITS\"}, not ") +
                                  KindName(valueKind)};
        }
      }
    });
  }

  // Streams of the project, or objects of the simulation case.
  void Items(Node& list, std::string_view listName, std::string_view kind, bool simCase) {
    JsonKind listKind = list.Kind();
    if (listKind != JsonKind::kArray) {
      TopFail("\"" + std::string(listName) + "\" must be an array, not " + KindName(listKind));
    }
    std::vector<PendingValue> pending;
    list.Elements([&](std::size_t index, Node entry) {
      Place place{kind, {}, listName, index};
      RequireObject(entry, place);
      pending.clear();
      std::optional<Deferred> deferred;
      std::optional<std::string_view> name, parent;
      std::optional<long long> classId;
      bool haveValues = false;
      entry.Members([&](std::string_view key, Node value) {
        bool repeated = false;
        if (NameOrClass(key, value, place, name, classId, repeated)) {
          // "name" or "class", taken; faults after the name name the entry.
          if (name && !repeated) place.name = *name;
        } else if (Is(key, "parent")) {
          repeated = parent.has_value();
          parent = ItemString(value, place, key);
        } else if (Is(key, "values")) {
          repeated = haveValues;
          haveValues = true;
          CollectValues(value, pending, deferred);
        } else {
          builder_.Fail(place, {},
                        "unknown key " + Quoted(key) +
                            " (known: \"name\", \"class\", \"parent\", \"values\")");
        }
        if (repeated) builder_.Fail(place, {}, "key \"" + std::string(key) + "\" is given twice");
      });
      if (!name) builder_.Fail(place, {}, "has no \"name\"");
      place.name = *name;
      if (deferred) builder_.Fail(place, deferred->valueName, deferred->what);
      if (!classId && simCase) builder_.Fail(place, {}, "has no \"class\" (705 or 905)");
      long long id = classId.value_or(CLASS_PROJECT_STREAM);
      auto& item = simCase ? builder_.AddSimCaseObject(place.name, id, place)
                           : builder_.AddStream(place.name, id, place);
      if (parent) builder_.SetParent(item, *parent, place);
      builder_.ReserveValues(item, pending.size());
      for (const PendingValue& value : pending) {
        if (value.isText) {
          builder_.SetText(item, value.name, value.text, place);
        } else {
          builder_.SetNumber(item, value.name, value.number, value.text, place);
        }
      }
    });
  }

  void SimulationCase(Node& value) {
    JsonKind kind = value.Kind();
    if (kind != JsonKind::kObject) {
      TopFail(std::string("\"simulationCase\" must be an object, not ") + KindName(kind));
    }
    bool haveObjects = false;
    value.Members([&](std::string_view key, Node field) {
      if (key != "objects") {
        TopFail("unknown key " + Quoted(key) + " in \"simulationCase\" (known: \"objects\")");
      }
      if (haveObjects) TopFail("\"objects\" of \"simulationCase\" is given twice");
      haveObjects = true;
      Items(field, "simulationCase.objects", "simulation-case object", true);
    });
    // A simulation case without objects is still handed to the module.
    builder_.EnableSimulationCase();
  }

  void ProjectConfig(Node& value) {
    JsonKind kind = value.Kind();
    if (kind != JsonKind::kObject) {
      TopFail(std::string("\"projectConfig\" must be an object, not ") + KindName(kind));
    }
    Place place{"projectConfig", {}, {}, 0};
    bool any = false;
    value.Members([&](std::string_view valueName, Node field) {
      JsonKind fieldKind = field.Kind();
      if (fieldKind != JsonKind::kObject) {
        builder_.Fail(place, valueName,
                      std::string("must be {\"value\": NUMBER, \"units\": \"UNITS\"}, not ") +
                          KindName(fieldKind));
      }
      if (any && valueName == ALLOWANCE_VALUE_NAME)
        builder_.Fail(place, valueName, "the value is given twice");
      double number = 0.0;
      std::string_view units;
      std::string error;
      if (!NumberValue(field, number, units, error)) builder_.Fail(place, valueName, error);
      builder_.SetConfigNumber(valueName, number, units, place);
      any = true;
    });
    builder_.EnableConfig();
  }

  void Lines(Node& list) {
    JsonKind listKind = list.Kind();
    if (listKind != JsonKind::kArray) {
      TopFail(std::string("\"lines\" must be an array, not ") + KindName(listKind));
    }
    list.Elements([&](std::size_t index, Node entry) {
      Place place{"line", {}, "lines", index};
      RequireObject(entry, place);
      std::optional<std::string_view> name, stream, method, service;
      std::optional<long long> classId;
      bool haveStream = false, haveMethod = false, haveService = false;
      entry.Members([&](std::string_view key, Node value) {
        bool repeated = false;
        if (NameOrClass(key, value, place, name, classId, repeated)) {
          // "name" or "class", taken; faults after the name name the entry.
          if (name && !repeated) place.name = *name;
        } else if (Is(key, "stream") || Is(key, "method")) {
          bool& have = Is(key, "stream") ? haveStream : haveMethod;
          repeated = have;
          have = true;
          std::optional<std::string_view>& text = Is(key, "stream") ? stream : method;
          text = OptionalString(value, place, key);
        } else if (Is(key, "service")) {
          repeated = haveService;
          haveService = true;
          service = OptionalString(value, place, key);
        } else {
          builder_.Fail(place, {},
                        "unknown key " + Quoted(key) +
                            " (known: \"name\", \"class\", \"stream\", \"method\", \"service\")");
        }
        if (repeated) builder_.Fail(place, {}, "key \"" + std::string(key) + "\" is given twice");
      });
      if (!name) builder_.Fail(place, {}, "has no \"name\"");
      place.name = *name;
      builder_.AddLine(place.name, classId.value_or(CLASS_PROJECT_STREAM), stream,
                       method.value_or(""), place, service.value_or(""));
    });
  }

  Builder& builder_;
  ListSplice* splice_;
};

}  // namespace tarnix::tool::project

#endif  // TARNIX_TOOL_PROJECT_WALKER_H_
