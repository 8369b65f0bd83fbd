// A project as the tool sizes it: the host runtime's project built from a
// file, the lines in the file's order, and the settings the file asked for.
// ProjectBuilder is the one place where both readers add items and values,
// so names, classes, units and numbers are checked the same way for both.
#ifndef TARNIX_TOOL_PROJECTMODEL_H
#define TARNIX_TOOL_PROJECTMODEL_H

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "minihost/HugePages.h"
#include "minihost/Runtime.h"

namespace tarnix::tool {

// One line to size, in file order. `method` is the method-name text as the
// file gave it (empty when it gave none), held by the LoadedProject.
struct LineJob {
  OvItem* item = nullptr;
  std::string_view method;
  std::string_view service;  // the line's service for the rating; empty: none
};

struct LoadedProject {
  std::unique_ptr<minihost::Project> project;
  std::optional<int> unitType;                // 0 inch-pound, 1 metric; unset: not given
  std::optional<std::string> systemCacheDir;  // as written in the file (relative to its folder)
  // 40 B a line, 4 MB for 100,000 lines: on huge pages.
  std::vector<LineJob, minihost::HugePageAllocator<LineJob>> lines;
  // Each distinct method text once (a project names a handful for
  // thousands of lines); a deque keeps them in place as it grows and moves.
  std::deque<std::string> methodTexts;
  // What the reader did with the input, for the lines' notes: notes of a
  // line (by index) and of a stream item (shown on every line that takes
  // the stream, itself or as a parent or "TYPE" reference).
  std::unordered_map<std::size_t, std::vector<std::string>> lineNotes;
  std::unordered_map<const OvItem*, std::vector<std::string>> itemNotes;
  // The pressure-loss allowance was given with empty units (the host uses
  // it as psi): noted on the lines sized by the pressure-drop method.
  bool allowanceWithoutUnits = false;
  // For standard error, once each: method texts that are no method, ...
  std::vector<std::string> warnings;
  std::deque<std::string> serviceTexts;  // likewise, the lines' services
};

// A text from the input for a message, in double quotes: its first 60
// bytes, with control characters written as escapes (a NUL would end the
// message where it is printed, a line break would split it).
std::string Quoted(std::string_view text);

// The tool's notes on one line (LoadedProject::lineNotes and the notes of
// the items its stream data comes from), in order, each once.
std::vector<std::string> LineNotes(const LoadedProject& loaded, std::size_t line);

// The method names the module knows, and the tool's short names for them.
struct SizingMethod {
  std::string_view shortName;  // "economic", "velocity", "pressure-drop"
  std::string_view fullName;   // as the module compares it, without regard to case
};
std::span<const SizingMethod> SizingMethods();

// The pressure-loss allowance's units: `units` becomes its canonical
// spelling; the answer says what is wrong with them, if anything.
std::optional<std::string> AllowanceUnitsFault(std::string_view& units);

// The stream values the module reads, with their kind and working unit,
// and the volumetric values the tool converts into mass flows
// (tool/VolumeFlow.h; `converted` set, no working unit).
struct StreamValueKind {
  std::string_view name;
  bool isText;
  const char* workingUnit;  // numbers: the unit the module converts to
  const char* quantity;     // numbers: what the value measures, for messages
  bool converted = false;
};
const StreamValueKind* FindStreamValue(std::string_view valueName);
// The same, the name compared without regard to case (line-list headers).
const StreamValueKind* FindStreamValueIgnoringCase(std::string_view valueName);
// "TOTAL MASS FLOW", "LIQUID MASS FLOW", ... for messages.
std::string KnownStreamValueNames();

// Where an item comes from, for messages: `kind` "stream", "line", ...;
// `name` may be empty (then `index` in `list` is used); `fileLine` > 0 for
// line-oriented sources.
struct Place {
  std::string_view kind;
  std::string_view name;
  std::string_view list;
  std::size_t index = 0;
  std::size_t fileLine = 0;
  std::string Describe() const;
};

class ProjectBuilder {
 public:
  explicit ProjectBuilder(std::string file);
  // A part of the streams or of the lines of `whole`'s project, read on
  // another thread while `whole` reads the rest of the file: it makes its
  // items with `maker` (which outlives it) and checks them as `whole`
  // would, and Join hands them to `whole`. A part takes AddStream,
  // AddLine and the calls on their values only.
  ProjectBuilder(const ProjectBuilder& whole, minihost::ItemMaker& maker);
  // Adds a part whose elements are those from `firstIndex` on of their
  // list, as if its calls had been made on this builder, in order: the
  // same checks, notes and faults (a name already taken is found here, a
  // parent or a volumetric flow is recorded here).
  void Join(ProjectBuilder& part, std::size_t firstIndex);
  // The streams or lines a part holds.
  std::size_t PartElements() const { return made_.size(); }
  // A part emptied (after its Join, or after a reading of it that gave
  // up) for the next chunk of the same reader: its lists keep their
  // memory, and its caches of values and units that passed the checks
  // stay (they hold for the whole project).
  void ClearPart();
  // The project being built (a part's: its whole's).
  minihost::Project& HostProject() const { return *project_; }

  const std::string& File() const { return file_; }
  [[noreturn]] void Fail(const Place& place, std::string_view valueName,
                         const std::string& what) const;

  OvItem& AddStream(std::string_view name, long long classId, const Place& place);
  OvItem& AddSimCaseObject(std::string_view name, long long classId, const Place& place);
  void AddLine(std::string_view name, long long classId, std::optional<std::string_view> stream,
               std::string_view method, const Place& place, std::string_view service = {});
  // Stream values: the name must be one the module reads, of the right kind;
  // numbers finite with units the runtime knows and that convert to the
  // value's working unit.
  void SetNumber(OvItem& item, std::string_view valueName, double number, std::string_view units,
                 const Place& place);
  void SetText(OvItem& item, std::string_view valueName, std::string_view text, const Place& place);
  // The project configuration's pressure-loss allowance.
  void SetConfigNumber(std::string_view valueName, double number, std::string_view units,
                       const Place& place);
  void ReserveValues(OvItem& item, std::size_t count);
  // Room for about this many more streams and lines (a first estimate:
  // more are fine, fewer only waste the room).
  void ReserveItems(std::size_t streams, std::size_t lines);
  // Recorded now, resolved by Finish (a parent may come later in the file).
  void SetParent(OvItem& item, std::string_view parentName, const Place& place);

  // A simulation case, or a configuration object, even when it holds nothing.
  void EnableSimulationCase() { project_->EnableSimulationCase(); }
  void EnableConfig() { project_->Config(); }

  void SetUnitType(int unitType) { result_.unitType = unitType; }
  void SetSystemCacheDir(std::string_view directory) {
    result_.systemCacheDir = std::string(directory);
  }

  // Resolves parents and rejects parent cycles, then converts volumetric
  // flows into mass flows.
  LoadedProject Finish();

 private:
  // A volumetric value, converted once parents are known.
  struct PendingVolume {
    OvItem* item;
    std::string valueName;
    double number;
    std::string units;
    std::string place;
  };
  void SetConverted(OvItem& item, const StreamValueKind& kind, double number,
                    std::string_view units, const Place& place);
  void ConvertVolumeFlows();
  std::string_view LineMethod(std::string_view method);
  // The text handed to the module for a method text that names a method
  // (or is empty), with no note; nullopt for any other text.
  std::optional<std::string_view> NamedMethod(std::string_view method);
  // Method texts that name a method, and the text handed to the module.
  // A deque: the views into its strings stay valid as it grows.
  std::deque<std::pair<std::string, std::string_view>> knownMethods_;
  // The canonical spelling of unit texts seen (nullopt: kept as typed).
  std::string_view Canonical(std::string_view units);
  std::vector<std::pair<std::string, std::optional<std::string_view>>> canonicalUnits_;
  void NoteEmptyUnits(OvItem& item, std::string_view valueName);
  std::vector<PendingVolume> volumes_;
  std::unordered_map<const OvItem*, double> molecularWeights_;
  // Method texts that are no method, with the lines that gave them.
  std::vector<std::pair<std::string, std::size_t>> unknownMethods_;

  void CheckUnits(double number, std::string_view units, const char* workingUnit,
                  const char* quantity, const Place& place, std::string_view valueName);

  // Values met before whose name and units as typed, or name and text,
  // passed every check, with the texts the project keeps for them: a
  // value like one of them is stored without the checks (a value of the
  // same name twice on one item is still a fault). Any other value takes
  // the full checks and may be added here.
  struct KnownValue {
    minihost::KeptName name;
    minihost::KeptText stored;  // the canonical units, or the text
    std::string typed;          // the units as typed (numbers only)
  };
  std::vector<KnownValue> knownNumbers_;
  std::vector<KnownValue> knownTexts_;

  struct PendingParent {
    OvItem* item;
    std::string parentName;
    std::string place;
  };

  std::string file_;
  LoadedProject result_;
  minihost::Project* project_;  // the whole's, a part's too
  std::size_t streamCount_ = 0;
  // A part's: the maker of its items, the items in input order, and what
  // Join records in the whole (places of the part's numbering, their
  // names those of the items).
  minihost::ItemMaker* maker_ = nullptr;
  std::vector<minihost::MadeItem> made_;
  struct PartParent {
    OvItem* item;
    std::string parentName;
    Place place;
  };
  struct PartVolume {
    OvItem* item;
    const StreamValueKind* kind;
    double number;
    std::string units;
    Place place;
  };
  std::vector<PartParent> partParents_;
  std::vector<PartVolume> partVolumes_;
  std::string_view KeepService(std::string_view service);
  std::vector<PendingParent> parents_;
  // Unit texts already checked against a working unit; a project uses few.
  std::vector<std::pair<std::string, const char*>> checkedUnits_;
  // The method text of the last line added, the one most lines repeat.
  std::string_view lastMethod_;
  bool haveLastMethod_ = false;
  std::string_view MethodText(std::string_view method);
};

}  // namespace tarnix::tool

#endif  // TARNIX_TOOL_PROJECTMODEL_H
