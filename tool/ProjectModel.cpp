// Building the runtime's project from what a reader found, with the checks
// that keep bad input from reaching the module.
#include "tool/ProjectModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "host/vocabulary.h"
#include "textio/Ascii.h"
#include "tool/ReadError.h"
#include "tool/UnitSpellings.h"
#include "tool/VolumeFlow.h"

namespace tarnix::tool {
namespace {

// Working units are those the module converts every read value to.
constexpr StreamValueKind kStreamValues[] = {
    {VALUE_TOTAL_MASS_FLOW, false, UNITS_MASS_FLOW, "a mass flow"},
    {VALUE_TOTAL_MASS_DENSITY, false, UNITS_DENSITY, "a density"},
    {VALUE_ESTIMATED_FLUID_VISCOSITY, false, UNITS_VISCOSITY, "a viscosity"},
    {VALUE_LIQUID_MASS_FLOW, false, UNITS_MASS_FLOW, "a mass flow"},
    {VALUE_VAPOR_MASS_FLOW, false, UNITS_MASS_FLOW, "a mass flow"},
    {VALUE_SOLID_MASS_FLOW, false, UNITS_MASS_FLOW, "a mass flow"},
    {VALUE_LIQUID_MASS_DENSITY, false, UNITS_DENSITY, "a density"},
    {VALUE_VAPOR_MASS_DENSITY, false, UNITS_DENSITY, "a density"},
    {VALUE_SOLID_MASS_DENSITY, false, UNITS_DENSITY, "a density"},
    {VALUE_LIQUID_VISCOSITY, false, UNITS_VISCOSITY, "a viscosity"},
    {VALUE_VAPOR_VISCOSITY, false, UNITS_VISCOSITY, "a viscosity"},
    {VALUE_PRIMARY_FLUID_COMPONENT, true, nullptr, nullptr},
    {VALUE_TYPE, true, nullptr, nullptr},
    // Read by the tool and converted into the mass flows above.
    {kLiquidVolumeFlow, false, nullptr, "a liquid volume flow", true},
    {kVaporStandardVolumeFlow, false, nullptr, "a vapor volume flow at standard conditions", true},
    {kVaporMolecularWeight, false, nullptr, "a molecular weight", true},
};

// A parent cycle for a message: the first few links and the length (a
// cycle can run through every stream of a large project).
std::string CycleText(const std::vector<const OvItem*>& chain, const OvItem* repeated) {
  std::size_t start = 0;
  while (chain[start] != repeated) ++start;
  const std::size_t length = chain.size() - start;
  constexpr std::size_t kShownLinks = 4;
  std::string text = "parent cycle: " + Quoted(repeated->name);
  for (std::size_t k = start + 1; k < chain.size() && k <= start + kShownLinks; ++k)
    text += " -> " + Quoted(chain[k]->name);
  if (length > kShownLinks + 1) text += " -> ...";
  text += " -> " + Quoted(repeated->name);
  return text + " (" + std::to_string(length) + (length == 1 ? " link)" : " links)");
}

bool IsLineClass(long long classId) {
  return classId >= 0 && classId <= 0xFFFFFFFFLL &&
         minihost::IsProjectStreamClass(static_cast<unsigned>(classId));
}

}  // namespace

std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  for (char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

const StreamValueKind* FindStreamValue(std::string_view valueName) {
  for (const auto& kind : kStreamValues) {
    if (kind.name == valueName) return &kind;
  }
  return nullptr;
}

const StreamValueKind* FindStreamValueIgnoringCase(std::string_view valueName) {
  for (const auto& kind : kStreamValues) {
    if (textio::EqualsIgnoringAsciiCase(kind.name, valueName)) return &kind;
  }
  return nullptr;
}

std::string KnownStreamValueNames() {
  std::string names;
  for (const auto& kind : kStreamValues) {
    if (!names.empty()) names += ", ";
    names += '"';
    names += kind.name;
    names += '"';
  }
  return names;
}

std::string Place::Describe() const {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on short
  // literal + std::string concatenations here.
  std::string text;
  if (fileLine > 0) {
    text += "line ";
    text += std::to_string(fileLine);
    text += ", ";
  }
  text += kind;
  auto listIndex = [&] {
    text += list;
    text += '[';
    text += std::to_string(index);
    text += ']';
  };
  if (!name.empty()) {
    text += ' ';
    text += Quoted(name);
    if (!list.empty()) {
      text += " (";
      listIndex();
      text += ')';
    }
  } else if (!list.empty()) {
    text += ' ';
    listIndex();
  }
  return text;
}

ProjectBuilder::ProjectBuilder(std::string file) : file_(std::move(file)) {
  result_.project = std::make_unique<minihost::Project>();
  project_ = result_.project.get();
}

ProjectBuilder::ProjectBuilder(const ProjectBuilder& whole, minihost::ItemMaker& maker)
    : file_(whole.file_), project_(whole.project_), maker_(&maker) {}

void ProjectBuilder::Join(ProjectBuilder& part, std::size_t firstIndex) {
  const std::size_t added = project_->AddMade(part.made_.data(), part.made_.size());
  if (added < part.made_.size()) {
    const OvItem& item = *part.made_[added].item;
    const bool line = item.kind == OvItem::Kind::kLine;
    Fail(Place{line ? "line" : "stream", item.name, line ? "lines" : "streams", firstIndex + added},
         {}, minihost::Project::DuplicateText(item.kind, item.name, item.classId));
  }
  streamCount_ += part.streamCount_;
  // The method texts are matched here, where the lines get their numbers.
  // The part holds each of its texts once, so its lines name a text by
  // one view: a text that names a method is matched once per part, the
  // others on every line (each such line gets its note).
  struct Matched {
    const char* partText;
    std::size_t size;
    std::string_view method;
  };
  constexpr std::size_t kMatchedKept = 8;
  Matched matched[kMatchedKept];
  std::size_t matchedCount = 0;
  for (const LineJob& job : part.result_.lines) {
    std::string_view method;
    bool found = false;
    for (std::size_t k = 0; k < matchedCount && !found; ++k) {
      if (matched[k].partText == job.method.data() && matched[k].size == job.method.size()) {
        method = matched[k].method;
        found = true;
      }
    }
    if (!found) {
      const std::optional<std::string_view> named = NamedMethod(job.method);
      method = MethodText(named ? *named : LineMethod(job.method));
      if (named && matchedCount < kMatchedKept)
        matched[matchedCount++] = Matched{job.method.data(), job.method.size(), method};
    }
    result_.lines.push_back(LineJob{job.item, method, KeepService(job.service)});
  }
  for (auto& [item, notes] : part.result_.itemNotes) {
    std::vector<std::string>& kept = result_.itemNotes[item];
    kept.insert(kept.end(), std::make_move_iterator(notes.begin()),
                std::make_move_iterator(notes.end()));
  }
  auto placed = [firstIndex](Place place, const OvItem& item) {
    place.name = item.name;  // the part's view was into its chunk
    place.index += firstIndex;
    return place;
  };
  for (const PartParent& parent : part.partParents_)
    SetParent(*parent.item, parent.parentName, placed(parent.place, *parent.item));
  for (const PartVolume& volume : part.partVolumes_) {
    SetConverted(*volume.item, *volume.kind, volume.number, volume.units,
                 placed(volume.place, *volume.item));
  }
}

void ProjectBuilder::ClearPart() {
  made_.clear();
  streamCount_ = 0;
  result_.lines.clear();
  result_.lineNotes.clear();
  result_.itemNotes.clear();
  result_.methodTexts.clear();
  result_.serviceTexts.clear();
  partParents_.clear();
  partVolumes_.clear();
  lastMethod_ = {};  // it was a view into methodTexts
  haveLastMethod_ = false;
}

void ProjectBuilder::ReserveValues(OvItem& item, std::size_t count) {
  if (maker_) {
    maker_->ReserveValues(item, count);
  } else {
    item.ReserveValues(count);
  }
}

void ProjectBuilder::Fail(const Place& place, std::string_view valueName,
                          const std::string& what) const {
  std::string where = place.Describe();
  if (!valueName.empty()) where += ", value " + Quoted(valueName);
  throw ReadError(file_, where, what);
}

OvItem& ProjectBuilder::AddStream(std::string_view name, long long classId, const Place& place) {
  if (!IsLineClass(classId)) {
    Fail(place, {},
         "class " + std::to_string(classId) + " is not a stream class (3305, 3105, 3005 or 3205)");
  }
  try {
    OvItem* item = nullptr;
    if (maker_) {
      item = made_.emplace_back(maker_->MakeStream(name, static_cast<unsigned>(classId))).item;
    } else {
      item = &project_->AddStream(name, static_cast<unsigned>(classId));
    }
    ++streamCount_;
    return *item;
  } catch (const minihost::InputError& error) {
    Fail(place, {}, error.what());
  }
}

OvItem& ProjectBuilder::AddSimCaseObject(std::string_view name, long long classId,
                                         const Place& place) {
  if (!IsSimCaseObjectClass(static_cast<unsigned>(classId))) {
    Fail(place, {},
         "class " + std::to_string(classId) + " is not a simulation-case class (705 or 905)");
  }
  // Simulation-case objects are read with the whole, never in a part.
  if (maker_) Fail(place, {}, "a simulation-case object in a part of the file");
  try {
    project_->EnableSimulationCase();
    return project_->AddSimCaseObject(name, static_cast<unsigned>(classId));
  } catch (const minihost::InputError& error) {
    Fail(place, {}, error.what());
  }
}

void ProjectBuilder::AddLine(std::string_view name, long long classId,
                             std::optional<std::string_view> stream, std::string_view method,
                             const Place& place, std::string_view service) {
  if (!IsLineClass(classId)) {
    Fail(place, {},
         "class " + std::to_string(classId) + " is not a line class (3305, 3105, 3005 or 3205)");
  }
  if (method.size() > minihost::kMaxText) {
    Fail(place, {},
         "method name of " + std::to_string(method.size()) + " characters is longer than the " +
             std::to_string(minihost::kMaxText) + " characters the host can hold");
  }
  try {
    if (maker_) {
      // The method text as given: Join matches it.
      OvItem* item =
          made_.emplace_back(maker_->MakeLine(name, static_cast<unsigned>(classId), stream)).item;
      result_.lines.push_back(LineJob{item, MethodText(method), KeepService(service)});
      return;
    }
    std::optional<std::string> streamName;
    if (stream) streamName.emplace(*stream);
    std::string_view methodText = LineMethod(method);
    OvItem& item = project_->AddLine(name, static_cast<unsigned>(classId), std::move(streamName));
    result_.lines.push_back(LineJob{&item, MethodText(methodText), KeepService(service)});
  } catch (const minihost::InputError& error) {
    Fail(place, {}, error.what());
  }
}

std::string_view ProjectBuilder::KeepService(std::string_view service) {
  if (service.empty()) return {};
  // Consecutive lines mostly share their service: kept once per run of them.
  std::deque<std::string>& kept = result_.serviceTexts;
  return !kept.empty() && kept.back() == service ? kept.back() : kept.emplace_back(service);
}

void ProjectBuilder::ReserveItems(std::size_t streams, std::size_t lines) {
  // The runtime's tables are reserved for a total; their sizes are powers
  // of two, so an estimate a little short mostly still fits.
  project_->Reserve(streamCount_ + streams, result_.lines.size() + lines);
  // The line vector is sized to the element: with 1/16 more, an estimate
  // a little short does not double it at its last lines.
  if (lines > 0) result_.lines.reserve(result_.lines.size() + lines + lines / 16);
}

std::string_view ProjectBuilder::MethodText(std::string_view method) {
  if (haveLastMethod_ && lastMethod_ == method) return lastMethod_;
  // Few distinct texts in a real project: a scan of the kept ones, bounded
  // so that a file with a new text on every line stays linear.
  constexpr std::size_t kScanned = 32;
  std::string_view found;
  bool have = false;
  if (result_.methodTexts.size() <= kScanned) {
    for (const std::string& kept : result_.methodTexts) {
      if (kept == method) {
        found = kept;
        have = true;
        break;
      }
    }
  }
  if (!have) found = result_.methodTexts.emplace_back(method);
  lastMethod_ = found;
  haveLastMethod_ = true;
  return found;
}

void ProjectBuilder::CheckUnits(double number, std::string_view units, const char* workingUnit,
                                const char* quantity, const Place& place,
                                std::string_view valueName) {
  if (!std::isfinite(number)) Fail(place, valueName, "the number is not finite");
  // Explicitly empty units: the host keeps such numbers as they are.
  if (units.empty()) return;
  for (const auto& [checked, unit] : checkedUnits_) {
    if (unit == workingUnit && checked == units) return;
  }
  if (!minihost::IsKnownUnit(units)) Fail(place, valueName, "unknown units " + Quoted(units));
  double probe = 1.0;
  if (!minihost::ConvertUnits(units, workingUnit, probe)) {
    Fail(place, valueName,
         "units " + Quoted(units) + " are not " + quantity + " (they do not convert to " +
             workingUnit + ")");
  }
  checkedUnits_.emplace_back(std::string(units), workingUnit);
}

namespace {

// Each cache of known values holds at most this many entries: a project
// uses a handful of value names, units and fluid texts, and a file with a
// new one on every stream stays linear.
constexpr std::size_t kKnownKept = 16;

// Equality of two short texts (value names, units) without a call of
// memcmp: the lengths, then 8 bytes at a time, the last word overlapping.
bool SameShortText(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  if (size < 8) return a == b;
  std::uint64_t x = 0, y = 0;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a.data() + size - 8, 8);
  std::memcpy(&y, b.data() + size - 8, 8);
  return x == y;
}

}  // namespace

void ProjectBuilder::SetNumber(OvItem& item, std::string_view valueName, double number,
                               std::string_view units, const Place& place) {
  if (std::isfinite(number)) {
    for (const KnownValue& known : knownNumbers_) {
      if (SameShortText(known.name.text(), valueName) && SameShortText(known.typed, units)) {
        if (!item.AddNumber(known.name, number, known.stored))
          Fail(place, valueName, "the value is given twice");
        return;
      }
    }
  }
  const StreamValueKind* kind = FindStreamValue(valueName);
  if (!kind) {
    Fail(place, valueName, "not a value the module reads (known: " + KnownStreamValueNames() + ")");
  }
  if (kind->isText) Fail(place, valueName, "this value is a text, not a number");
  if (kind->converted) {
    if (maker_) {
      // Checked against the project's other volumetric values at Join.
      partVolumes_.push_back(PartVolume{&item, kind, number, std::string(units), place});
    } else {
      SetConverted(item, *kind, number, units, place);
    }
    return;
  }
  const std::string_view typed = units;
  units = Canonical(units);
  CheckUnits(number, units, kind->workingUnit, kind->quantity, place, valueName);
  // One scan of the item's values for the check and the store.
  bool added = false;
  try {
    added = item.AddNumber(valueName, number, units);
  } catch (const minihost::InputError& error) {
    Fail(place, valueName, error.what());
  }
  if (!added) Fail(place, valueName, "the value is given twice");
  if (units.empty()) {
    // Noted on every item that has them: never taken as known.
    NoteEmptyUnits(item, valueName);
  } else if (knownNumbers_.size() < kKnownKept) {
    // Stored, so the name and the units fit the host's buffers.
    knownNumbers_.push_back(KnownValue{project_->KeepValueName(valueName),
                                       project_->KeepText(units), std::string(typed)});
  }
}

void ProjectBuilder::SetText(OvItem& item, std::string_view valueName, std::string_view text,
                             const Place& place) {
  for (const KnownValue& known : knownTexts_) {
    if (SameShortText(known.name.text(), valueName) && SameShortText(known.stored.text(), text)) {
      if (!item.AddText(known.name, known.stored))
        Fail(place, valueName, "the value is given twice");
      return;
    }
  }
  const StreamValueKind* kind = FindStreamValue(valueName);
  if (!kind) {
    Fail(place, valueName, "not a value the module reads (known: " + KnownStreamValueNames() + ")");
  }
  if (!kind->isText) {
    Fail(place, valueName,
         "this value is a number: give it as {\"value\": NUMBER, \"units\": \"UNITS\"}");
  }
  bool added = false;
  try {
    added = item.AddText(valueName, text);
  } catch (const minihost::InputError& error) {
    Fail(place, valueName, error.what());
  }
  if (!added) Fail(place, valueName, "the value is given twice");
  // Stored, so the name and the text fit the host's buffers.
  if (knownTexts_.size() < kKnownKept) {
    knownTexts_.push_back(
        KnownValue{project_->KeepValueName(valueName), project_->KeepText(text), {}});
  }
}

void ProjectBuilder::SetConfigNumber(std::string_view valueName, double number,
                                     std::string_view units, const Place& place) {
  if (valueName != ALLOWANCE_VALUE_NAME) {
    Fail(place, valueName,
         "not a configuration value the module reads (known: \"" +
             std::string(ALLOWANCE_VALUE_NAME) + "\")");
  }
  if (!std::isfinite(number)) Fail(place, valueName, "the number is not finite");
  if (std::optional<std::string> fault = AllowanceUnitsFault(units)) Fail(place, valueName, *fault);
  if (units.empty()) result_.allowanceWithoutUnits = true;
  try {
    project_->Config().SetNumber(valueName, number, units);
  } catch (const minihost::InputError& error) {
    Fail(place, valueName, error.what());
  }
}

void ProjectBuilder::SetParent(OvItem& item, std::string_view parentName, const Place& place) {
  if (maker_) {
    partParents_.push_back(PartParent{&item, std::string(parentName), place});
    return;
  }
  parents_.push_back(PendingParent{&item, std::string(parentName), place.Describe()});
}

LoadedProject ProjectBuilder::Finish() {
  minihost::Project& project = *project_;
  for (const PendingParent& pending : parents_) {
    OvItem* item = pending.item;
    auto fail = [&](const std::string& what) { throw ReadError(file_, pending.place, what); };
    OvItem* parent = nullptr;
    if (item->kind == OvItem::Kind::kSimCaseObject) {
      parent = project.FindSimCaseObject(pending.parentName, item->classId);
      if (!parent) {
        for (unsigned classId : {705u, 905u}) {
          OvItem* found = project.FindSimCaseObject(pending.parentName, classId);
          if (!found) continue;
          if (parent)
            fail("parent " + Quoted(pending.parentName) +
                 " is ambiguous: simulation-case objects of classes 705 and 905 have that name");
          parent = found;
        }
      }
      if (!parent)
        fail("parent " + Quoted(pending.parentName) + " names no simulation-case object");
    } else {
      // The parent of the same class when there is one, else the only stream
      // of that name.
      parent = project.FindStream(pending.parentName, item->classId);
      if (!parent) {
        for (unsigned classId : {CLASS_PROJECT_STREAM, CLASS_PROJECT_STREAM_2,
                                 CLASS_SIMCASE_LINE_705, CLASS_SIMCASE_LINE_905}) {
          OvItem* found = project.FindStream(pending.parentName, classId);
          if (!found) continue;
          if (parent)
            fail("parent " + Quoted(pending.parentName) +
                 " is ambiguous: streams of several classes have that name");
          parent = found;
        }
      }
      if (!parent) fail("parent " + Quoted(pending.parentName) + " names no stream");
    }
    item->SetParent(parent);
  }

  // Every chain of parents must end, and within the runtime's inheritance
  // walk: walk each chain once, marking items as in progress and keeping,
  // for each finished item, its number of ancestors. Meeting an item in
  // progress is a cycle.
  constexpr long kInProgress = -1;
  std::unordered_map<const OvItem*, long> ancestors;
  ancestors.reserve(parents_.size() * 2);
  std::vector<const OvItem*> chain;
  for (std::size_t i = 0; i < parents_.size(); ++i) {
    chain.clear();
    long above = -1;  // ancestors of the first item not in `chain`; -1: none
    for (const OvItem* at = parents_[i].item; at; at = at->Parent()) {
      auto [found, added] = ancestors.try_emplace(at, kInProgress);
      if (!added && found->second != kInProgress) {
        above = found->second;
        break;
      }
      if (!added) throw ReadError(file_, parents_[i].place, CycleText(chain, at));
      chain.push_back(at);
    }
    // Numbered from the top: the last item of the chain has `above + 1`
    // ancestors, the first the most.
    for (std::size_t k = chain.size(); k-- > 0;) {
      const long count = above + 1 + static_cast<long>(chain.size() - 1 - k);
      ancestors[chain[k]] = count;
      if (count >= minihost::kMaxParentWalk) {
        // Named at its own place (found once, on this failure only).
        std::string place = parents_[i].place;
        for (const PendingParent& pending : parents_) {
          if (pending.item == chain[k]) place = pending.place;
        }
        throw ReadError(file_, place,
                        "has " + std::to_string(count) + " parents above it, more than the " +
                            std::to_string(minihost::kMaxParentWalk - 1) +
                            " a lookup of a value follows (shorten the chain of parents)");
      }
    }
  }
  ConvertVolumeFlows();
  for (const auto& [text, count] : unknownMethods_) {
    result_.warnings.push_back(Quoted(text) + " (" + std::to_string(count) +
                               (count == 1 ? " line" : " lines") +
                               ") is not a sizing method; sized by the economic method");
  }
  return std::move(result_);
}

// ---- How engineers give their input: method names, explicitly empty
// units, volumetric flows.

namespace {

constexpr SizingMethod kSizingMethods[] = {
    {"economic", METHOD_NAME_ECONOMIC},
    {"velocity", METHOD_NAME_VELOCITY},
    {"pressure-drop", METHOD_NAME_PRESSURE_DROP},
};

std::string NumberText(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", number);
  return text;
}

std::string ValueText(std::string_view valueName, double number, std::string_view units) {
  std::string text(valueName);
  text += ' ';
  text += NumberText(number);
  if (!units.empty()) {
    text += ' ';
    text += units;
  }
  return text;
}

// The item a line's stream data comes from, as the module resolves it:
// the simulation-case object (705, 905) for lines of class 3005 and 3205,
// the project stream of class 3305 otherwise.
const OvItem* LineStreamItem(minihost::Project& project, const OvItem& line) {
  const std::optional<std::string_view> name = line.LineStream();
  if (!name) return nullptr;
  if (line.classId == CLASS_SIMCASE_LINE_705)
    return project.FindSimCaseObject(*name, CLASS_SIMCASE_OBJECT_705);
  if (line.classId == CLASS_SIMCASE_LINE_905)
    return project.FindSimCaseObject(*name, CLASS_SIMCASE_OBJECT_905);
  return project.FindStream(*name, CLASS_PROJECT_STREAM);
}

// The item a "TYPE" text refers to: the first project class of 3305, 3105,
// 3005, 3205 holding the name; classes 3005 and 3205 refer to their
// simulation-case objects, 3105 to nothing.
const OvItem* ReferenceItem(minihost::Project& project, const OvItem& stream) {
  const minihost::Value* type = stream.FindInherited(VALUE_TYPE);
  if (!type || type->kind != minihost::Value::Kind::kText) return nullptr;
  const std::string name(type->text());
  if (OvItem* found = project.FindStream(name, CLASS_PROJECT_STREAM)) return found;
  if (project.FindStream(name, CLASS_PROJECT_STREAM_2)) return nullptr;
  if (project.FindStream(name, CLASS_SIMCASE_LINE_705))
    return project.FindSimCaseObject(name, CLASS_SIMCASE_OBJECT_705);
  if (project.FindStream(name, CLASS_SIMCASE_LINE_905))
    return project.FindSimCaseObject(name, CLASS_SIMCASE_OBJECT_905);
  return nullptr;
}

}  // namespace

std::span<const SizingMethod> SizingMethods() { return kSizingMethods; }

std::string_view ProjectBuilder::Canonical(std::string_view units) {
  // A project uses a handful of unit texts: they are looked up in the
  // table once each (2% of the instructions of loading a 10,000-line
  // project when every value was looked up).
  for (const auto& [typed, canonical] : canonicalUnits_) {
    if (typed == units) return canonical ? *canonical : units;
  }
  const std::string_view found = CanonicalUnits(units);
  constexpr std::size_t kKept = 16;
  if (canonicalUnits_.size() < kKept) {
    canonicalUnits_.emplace_back(std::string(units), found.data() == units.data()
                                                         ? std::nullopt
                                                         : std::optional<std::string_view>(found));
  }
  return found;
}

std::optional<std::string> AllowanceUnitsFault(std::string_view& units) {
  units = CanonicalUnits(units);
  // Explicitly empty: the host takes the number as psi.
  if (units.empty()) return std::nullopt;
  for (std::string_view gauge : {"psig", "barg", "kPag"}) {
    if (textio::EqualsIgnoringAsciiCase(units, gauge)) {
      return "units " + Quoted(units) +
             ": an allowance is a pressure difference, not a gauge pressure: write " +
             std::string(gauge.substr(0, gauge.size() - 1));
    }
  }
  if (!minihost::IsKnownUnit(units)) return "unknown units " + Quoted(units);
  double probe = 1.0;
  if (!minihost::ConvertUnits(units, "PSI", probe))
    return "units " + Quoted(units) + " are not a pressure (they do not convert to PSI)";
  return std::nullopt;
}

std::string_view ProjectBuilder::LineMethod(std::string_view method) {
  if (std::optional<std::string_view> named = NamedMethod(method)) return *named;
  // Any other text is the economic method to the module; the line says so.
  result_.lineNotes[result_.lines.size()].push_back(
      Quoted(method) + " is not a sizing method; sized by the economic method");
  for (auto& [text, count] : unknownMethods_) {
    if (text == method) {
      ++count;
      return method;
    }
  }
  unknownMethods_.emplace_back(std::string(method), 1);
  return method;
}

std::optional<std::string_view> ProjectBuilder::NamedMethod(std::string_view method) {
  // Empty: the module's default, the economic method.
  if (method.empty()) return method;
  // A project names a handful of methods for all its lines: each text is
  // matched against the names once (1.2% of the instructions of loading a
  // 10,000-line project when every line was matched).
  for (const auto& [typed, mapped] : knownMethods_) {
    if (typed == method) return mapped;
  }
  for (const SizingMethod& known : kSizingMethods) {
    const bool isShort = textio::EqualsIgnoringAsciiCase(method, known.shortName);
    if (isShort || textio::EqualsIgnoringAsciiCase(method, known.fullName)) {
      // A full name is handed on as typed.
      constexpr std::size_t kKept = 16;
      if (knownMethods_.size() >= kKept) return isShort ? known.fullName : method;
      auto& [typed, mapped] = knownMethods_.emplace_back(std::string(method), std::string_view());
      mapped = isShort ? known.fullName : std::string_view(typed);
      return mapped;
    }
  }
  return std::nullopt;
}

void ProjectBuilder::NoteEmptyUnits(OvItem& item, std::string_view valueName) {
  result_.itemNotes[&item].push_back("value " + Quoted(valueName) + " of " + Quoted(item.name) +
                                     " has empty units: the host uses the number as it is, "
                                     "without converting it");
}

void ProjectBuilder::SetConverted(OvItem& item, const StreamValueKind& kind, double number,
                                  std::string_view units, const Place& place) {
  const std::string_view name = kind.name;
  if (!std::isfinite(number)) Fail(place, name, "the number is not finite");
  if (name == kVaporMolecularWeight) {
    if (!IsMolecularWeightUnit(units)) {
      Fail(place, name,
           "units " + Quoted(units) +
               " are not a molecular weight (write kg/kmol, g/mol or "
               "lb/lb-mol)");
    }
    if (!(number > 0)) Fail(place, name, "a molecular weight is a positive number");
    if (!molecularWeights_.try_emplace(&item, number).second)
      Fail(place, name, "the value is given twice");
    return;
  }
  const bool liquid = name == kLiquidVolumeFlow;
  if (!(liquid ? FindLiquidVolumeUnit(units) : FindVaporStandardVolumeUnit(units))) {
    Fail(place, name,
         "units " + Quoted(units) + " are not " + kind.quantity + " (known: " +
             (liquid ? KnownLiquidVolumeUnits() : KnownVaporStandardVolumeUnits()) + ")");
  }
  for (const PendingVolume& pending : volumes_) {
    if (pending.item == &item && pending.valueName == name)
      Fail(place, name, "the value is given twice");
  }
  std::string where = place.Describe();
  where += ", value ";
  where += Quoted(name);
  volumes_.push_back(PendingVolume{&item, std::string(name), number, std::string(units), where});
}

void ProjectBuilder::ConvertVolumeFlows() {
  // Checked first against the values as the file gave them: a converted
  // parent's mass flow is no fault of its children.
  for (const PendingVolume& pending : volumes_) {
    const char* mass =
        pending.valueName == kLiquidVolumeFlow ? VALUE_LIQUID_MASS_FLOW : VALUE_VAPOR_MASS_FLOW;
    if (pending.item->Find(mass)) {
      throw ReadError(file_, pending.place,
                      "given beside " + Quoted(mass) + " of the same stream: give one of them");
    }
  }
  for (const PendingVolume& pending : volumes_) {
    OvItem& item = *pending.item;
    std::string note;
    if (pending.valueName == kLiquidVolumeFlow) {
      const VolumeFlowUnit& unit = *FindLiquidVolumeUnit(pending.units);
      const minihost::Value* density = item.FindInherited(VALUE_LIQUID_MASS_DENSITY);
      if (!density || density->kind != minihost::Value::Kind::kNumber) {
        throw ReadError(file_, pending.place,
                        "a liquid volume flow needs the stream's \"LIQUID MASS DENSITY\" (its own "
                        "or a parent's) to become a mass flow");
      }
      const char* densityUnits = unit.inchPound ? "lb/ft3" : "kg/m3";
      double densityValue = density->number;
      if (density->units().empty() ||
          !minihost::ConvertUnits(density->units(), densityUnits, densityValue)) {
        throw ReadError(file_, pending.place,
                        "the stream's \"LIQUID MASS DENSITY\" has no units to convert it with");
      }
      if (!(densityValue > 0)) {
        throw ReadError(file_, pending.place,
                        "the stream's \"LIQUID MASS DENSITY\" is not positive");
      }
      const char* massUnits = unit.inchPound ? "LB/H" : "kg/h";
      const double massFlow = LiquidMassFlow(pending.number, unit, densityValue);
      item.SetNumber(VALUE_LIQUID_MASS_FLOW, massFlow, massUnits);
      note = ValueText(VALUE_LIQUID_MASS_FLOW, massFlow, unit.inchPound ? "lb/h" : "kg/h") +
             " of " + Quoted(item.name) + ": from " +
             ValueText(kLiquidVolumeFlow, pending.number, pending.units) + " at " +
             ValueText(VALUE_LIQUID_MASS_DENSITY, densityValue, densityUnits);
    } else {
      const VolumeFlowUnit& unit = *FindVaporStandardVolumeUnit(pending.units);
      const double* molecularWeight = nullptr;
      for (const OvItem* at = &item; at && !molecularWeight; at = at->Parent()) {
        if (auto found = molecularWeights_.find(at); found != molecularWeights_.end())
          molecularWeight = &found->second;
      }
      if (!molecularWeight) {
        throw ReadError(file_, pending.place,
                        "a vapor volume flow at standard conditions needs the stream's "
                        "\"VAPOR MOLECULAR WEIGHT\" (its own or a parent's) to become a mass "
                        "flow");
      }
      const char* massUnits = unit.inchPound ? "LB/H" : "kg/h";
      const double massFlow = VaporMassFlow(pending.number, unit, *molecularWeight);
      item.SetNumber(VALUE_VAPOR_MASS_FLOW, massFlow, massUnits);
      note = ValueText(VALUE_VAPOR_MASS_FLOW, massFlow, unit.inchPound ? "lb/h" : "kg/h") + " of " +
             Quoted(item.name) + ": from " +
             ValueText(kVaporStandardVolumeFlow, pending.number, pending.units) + " (" +
             std::string(unit.conditions) + ") and " +
             ValueText(kVaporMolecularWeight, *molecularWeight, {});
    }
    result_.itemNotes[&item].push_back(std::move(note));
  }
}

std::vector<std::string> LineNotes(const LoadedProject& loaded, std::size_t line) {
  std::vector<std::string> notes;
  auto add = [&notes](const std::string& note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
  };
  if (auto found = loaded.lineNotes.find(line); found != loaded.lineNotes.end()) {
    for (const std::string& note : found->second) add(note);
  }
  const LineJob& job = loaded.lines[line];
  if (loaded.allowanceWithoutUnits &&
      textio::EqualsIgnoringAsciiCase(job.method, kSizingMethods[2].fullName)) {
    add("the pressure-loss allowance has empty units: the host uses it as psi");
  }
  if (loaded.itemNotes.empty()) return notes;
  const OvItem* stream = LineStreamItem(*loaded.project, *job.item);
  if (!stream) return notes;
  for (const OvItem* source : {stream, ReferenceItem(*loaded.project, *stream)}) {
    for (const OvItem* at = source; at; at = at->Parent()) {
      if (auto found = loaded.itemNotes.find(at); found != loaded.itemNotes.end()) {
        for (const std::string& note : found->second) add(note);
      }
    }
  }
  return notes;
}

}  // namespace tarnix::tool
