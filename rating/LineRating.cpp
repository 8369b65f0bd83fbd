// Rating a line in its pipe, and its neighbours and recommended size.
#include "rating/LineRating.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "rating/DataError.h"
#include "rating/WorkingUnits.h"

namespace tarnix::rating {
namespace {

std::string SizeText(double size, bool metric) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6g %s", size, metric ? "mm" : "in");
  return text;
}

double Figure(Quantity quantity, const BoreHydraulics& h) {
  switch (quantity) {
    case Quantity::kVelocity:
      return h.velocityFtS;
    case Quantity::kPressureDrop:
      return h.pressureDropPsiPer100Ft;
    case Quantity::kRhoV2:
      return h.rhoV2LbFtS2;
    case Quantity::kErosionalRatio:
      break;
  }
  return h.erosionalRatio;
}

// The check of one bound: FAIL beyond the fail level, WARN beyond the warn
// level, else PASS; the limit is the level the verdict is measured against.
Check CheckBound(const Criterion& criterion, std::optional<double> warn, std::optional<double> fail,
                 double value) {
  const bool maximum = criterion.bound == Bound::kMaximum;
  auto beyond = [&](double level) { return maximum ? value > level : value < level; };
  Check check;
  check.criterion = &criterion;
  check.value = value;
  if (fail && beyond(*fail)) {
    check.verdict = Verdict::kFail;
    check.limit = *fail;
  } else if (warn && beyond(*warn)) {
    check.verdict = Verdict::kWarn;
    check.limit = *warn;
  } else {
    check.verdict = Verdict::kPass;
    check.limit = warn ? *warn : *fail;
  }
  check.margin =
      maximum ? (check.limit - value) / check.limit : (value - check.limit) / check.limit;
  return check;
}

const Criterion& AllowanceCriterion() {
  static const Criterion allowance{
      kAllowanceCriterion, Quantity::kPressureDrop,
      Bound::kMaximum,     std::nullopt,
      std::nullopt,        "the pressure-loss allowance the line was sized for"};
  return allowance;
}

}  // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "PASS";
    case Verdict::kWarn:
      return "WARN";
    case Verdict::kFail:
      break;
  }
  return "FAIL";
}

Rater::Rater(const PipeCatalogue& catalogue, const DesignBasis& basis, RatingSettings settings,
             std::vector<double> standardSizes, bool metricTable)
    : catalogue_(catalogue), settings_(std::move(settings)), metricTable_(metricTable) {
  auto standard = catalogue_.ScheduleIndex("STD");
  if (!standard) throw DataError("the pipe data has no schedule STD");
  standard_ = *standard;
  auto schedule = catalogue_.ScheduleIndex(settings_.schedule);
  if (!schedule) {
    std::string known;
    for (const std::string& name : catalogue_.Schedules())
      known += (known.empty() ? "" : ", ") + name;
    throw DataError("unknown schedule \"" + settings_.schedule + "\" (known: " + known + ")");
  }
  schedule_ = *schedule;

  std::sort(standardSizes.begin(), standardSizes.end());
  standardSizes.erase(std::unique(standardSizes.begin(), standardSizes.end()), standardSizes.end());
  for (double size : standardSizes) {
    if (size > 0 && std::isfinite(size)) sizes_.push_back(ChoosePipe(size));
  }

  // Criteria sets: for each fluid kind its own criteria, else those of the
  // nearest kind; then, per service, the service's criteria in place of
  // those of the same name.
  std::array<CriteriaSet, kFluidKinds + 1> base;
  for (std::size_t k = 0; k < kFluidKinds; ++k) {
    const auto kind = static_cast<FluidKind>(k);
    const std::vector<Criterion>* own = &basis.FluidCriteria(kind);
    if (own->empty()) {
      auto nearest = NearestFluidKind(kind);
      if (nearest && !basis.FluidCriteria(*nearest).empty()) {
        own = &basis.FluidCriteria(*nearest);
        base[k].note = std::string("the design basis has no criteria for ") + FluidKindName(kind) +
                       ": those of " + FluidKindName(*nearest) + " apply";
      } else {
        base[k].note = std::string("the design basis has no criteria for ") + FluidKindName(kind);
      }
    }
    for (const Criterion& criterion : *own) base[k].criteria.push_back(&criterion);
  }
  base[kFluidKinds].note = "the fluid type is not known: no criteria of a fluid type apply";
  sets_.push_back(base);
  for (const auto& [name, criteria] : basis.Services()) {
    serviceNames_.push_back(name);
    auto sets = base;
    for (CriteriaSet& set : sets) {
      for (const Criterion& criterion : criteria) {
        auto same = std::find_if(set.criteria.begin(), set.criteria.end(),
                                 [&](const Criterion* c) { return c->name == criterion.name; });
        if (same != set.criteria.end()) {
          *same = &criterion;
        } else {
          set.criteria.push_back(&criterion);
        }
      }
    }
    sets_.push_back(std::move(sets));
  }
}

PipeChoice Rater::ChoosePipe(double tableSize) const {
  PipeChoice choice;
  choice.tableSize = tableSize;
  const double inches = metricTable_ ? tableSize / kMmPerIn : tableSize;
  choice.pipe = catalogue_.FindNps(inches);
  if (!choice.pipe && metricTable_) choice.pipe = catalogue_.FindDn(tableSize);
  if (choice.pipe) {
    if (auto bore = PipeCatalogue::InsideDiameterIn(*choice.pipe, schedule_)) {
      choice.schedule = &catalogue_.Schedules()[schedule_];
      choice.insideDiameterIn = *bore;
      return choice;
    }
    if (auto bore = PipeCatalogue::InsideDiameterIn(*choice.pipe, standard_)) {
      choice.schedule = &catalogue_.Schedules()[standard_];
      choice.insideDiameterIn = *bore;
      choice.scheduleFallback = true;
      return choice;
    }
    choice.pipe = nullptr;  // in the catalogue without a wall in STD: its own value
  }
  choice.insideDiameterIn = inches;
  return choice;
}

const Rater::CriteriaSet& Rater::CriteriaFor(std::int32_t fluidType, std::string_view service,
                                             std::vector<std::string>& notes) const {
  auto kind = FluidKindOfCode(fluidType);
  const std::size_t k = kind ? static_cast<std::size_t>(*kind) : kFluidKinds;
  std::size_t s = 0;
  if (!service.empty()) {
    const std::string lower = LowerCase(service);
    auto it = std::find(serviceNames_.begin(), serviceNames_.end(), lower);
    if (it != serviceNames_.end()) {
      s = static_cast<std::size_t>(it - serviceNames_.begin()) + 1;
    } else {
      notes.push_back("the design basis has no service \"" + std::string(service) +
                      "\": the criteria of the fluid type apply");
    }
  }
  const CriteriaSet& set = sets_[s][k];
  if (!set.note.empty()) notes.push_back(set.note);
  return set;
}

BoreHydraulics Rater::Hydraulics(const FlowConditions& flow, double insideDiameterIn) const {
  return RateBore(flow, insideDiameterIn, settings_.roughnessIn, settings_.erosionalC);
}

Verdict Rater::Evaluate(const std::vector<const Criterion*>& criteria, const Criterion* allowance,
                        const BoreHydraulics& h, std::vector<Check>* checks, bool upperOnly) const {
  // `allowance` carries its level in `fail` of a per-line copy.
  Verdict worst = Verdict::kPass;
  if (checks == nullptr) {
    // The verdict alone, as CheckBound decides it, for the sizes the search
    // and the neighbours look at (some ten a line): without the checks'
    // margins, and done at the first FAIL.
    auto verdictOf = [&](const Criterion& criterion) {
      const double value = Figure(criterion.quantity, h);
      const bool maximum = criterion.bound == Bound::kMaximum;
      auto beyond = [&](double level) { return maximum ? value > level : value < level; };
      if (criterion.fail && beyond(*criterion.fail)) return Verdict::kFail;
      if (criterion.warn && beyond(*criterion.warn)) return Verdict::kWarn;
      return Verdict::kPass;
    };
    for (const Criterion* criterion : criteria) {
      if (upperOnly && criterion->bound != Bound::kMaximum) continue;
      worst = std::max(worst, verdictOf(*criterion));
      if (worst == Verdict::kFail) return worst;
    }
    if (allowance && (!upperOnly || allowance->bound == Bound::kMaximum))
      worst = std::max(worst, verdictOf(*allowance));
    return worst;
  }
  checks->reserve(checks->size() + criteria.size() + 1);
  auto add = [&](const Criterion& criterion) {
    if (upperOnly && criterion.bound != Bound::kMaximum) return;
    Check check =
        CheckBound(criterion, criterion.warn, criterion.fail, Figure(criterion.quantity, h));
    worst = std::max(worst, check.verdict);
    checks->push_back(check);
  };
  for (const Criterion* criterion : criteria) add(*criterion);
  if (allowance) add(*allowance);
  return worst;
}

SizeSummary Rater::Summarise(std::size_t index, const BoreHydraulics& h,
                             const std::vector<const Criterion*>& criteria,
                             const Criterion* allowance) const {
  const PipeChoice& choice = sizes_[index];
  SizeSummary summary;
  summary.tableSize = choice.tableSize;
  summary.pipe = choice.pipe;
  summary.velocityFtS = h.velocityFtS;
  summary.pressureDropPsiPer100Ft = h.pressureDropPsiPer100Ft;
  summary.verdict = Evaluate(criteria, allowance, h, nullptr, false);
  return summary;
}

LineRating Rater::Rate(const LineToRate& line) const {
  LineRating rating;
  rating.pipe = ChoosePipe(line.tableSize);
  if (!rating.pipe.pipe) {
    rating.notes.push_back("size " + SizeText(line.tableSize, metricTable_) +
                           " is no standard pipe: rated with its own value as the bore");
  } else if (rating.pipe.scheduleFallback) {
    rating.notes.push_back("NPS " + rating.pipe.pipe->nps + " has no wall in schedule " +
                           settings_.schedule + ": rated in STD");
  }
  rating.hydraulics = Hydraulics(line.flow, rating.pipe.insideDiameterIn);

  const CriteriaSet& set = CriteriaFor(line.fluidType, line.service, rating.notes);
  // The allowance check's level is the line's own allowance.
  std::optional<Criterion> allowance;
  if (line.allowancePsiPer100Ft && *line.allowancePsiPer100Ft > 0) {
    allowance = AllowanceCriterion();
    allowance->fail = *line.allowancePsiPer100Ft;
  }
  const Criterion* allowanceCheck = allowance ? &*allowance : nullptr;
  rating.verdict = Evaluate(set.criteria, allowanceCheck, rating.hydraulics, &rating.checks, false);
  for (std::size_t i = 0; i < rating.checks.size(); ++i) {
    const Check& check = rating.checks[i];
    if (rating.governing < 0) {
      rating.governing = static_cast<int>(i);
      continue;
    }
    const Check& best = rating.checks[static_cast<std::size_t>(rating.governing)];
    if (check.verdict > best.verdict ||
        (check.verdict == best.verdict && check.margin < best.margin)) {
      rating.governing = static_cast<int>(i);
    }
  }
  if (rating.governing < 0) rating.notes.push_back("no criterion of the design basis applies");
  // The allowance check points at the per-line copy: point it at the
  // shared criterion (same name), which outlives the rating.
  for (Check& check : rating.checks) {
    if (check.criterion == allowanceCheck) check.criterion = &AllowanceCriterion();
  }

  // The standard sizes' hydraulics, each worked out once: the neighbours,
  // the search and its candidates meet the same sizes (three logarithms
  // each in Colebrook's solution). Bit i of `known` says slot i holds size
  // i's; a slot is left unset until then (setting 64 empty optionals cost
  // more than the search they serve).
  constexpr std::size_t kKept = 64;
  union Slot {
    Slot() {}
    BoreHydraulics hydraulics;
  };
  std::array<Slot, kKept> kept;
  std::uint64_t known = 0;
  auto keep = [&](std::size_t i, const BoreHydraulics& h) {
    if (i >= kKept) return;
    kept[i].hydraulics = h;
    known |= std::uint64_t{1} << i;
  };
  auto sizeHydraulics = [&](std::size_t i) {
    if (i < kKept && (known >> i & 1) != 0) return kept[i].hydraulics;
    const BoreHydraulics h = Hydraulics(line.flow, sizes_[i].insideDiameterIn);
    keep(i, h);
    return h;
  };
  auto summarise = [&](std::size_t i) {
    return Summarise(i, sizeHydraulics(i), set.criteria, allowanceCheck);
  };

  // Neighbours among the standard sizes.
  const double tolerance = 1e-9 * std::max(1.0, line.tableSize);
  auto above = std::find_if(sizes_.begin(), sizes_.end(), [&](const PipeChoice& c) {
    return c.tableSize > line.tableSize + tolerance;
  });
  auto notBelow = std::find_if(sizes_.begin(), sizes_.end(), [&](const PipeChoice& c) {
    return c.tableSize >= line.tableSize - tolerance;
  });
  // The line's own pipe is mostly one of them.
  if (const auto own = static_cast<std::size_t>(notBelow - sizes_.begin());
      notBelow != sizes_.end() && notBelow->insideDiameterIn == rating.pipe.insideDiameterIn) {
    keep(own, rating.hydraulics);
  }
  if (notBelow != sizes_.begin()) {
    rating.smaller = summarise(static_cast<std::size_t>(notBelow - sizes_.begin()) - 1);
  }
  if (above != sizes_.end()) {
    rating.larger = summarise(static_cast<std::size_t>(above - sizes_.begin()));
  }

  // The recommendation. Velocity, pressure drop, rho v^2 and v/Ve all fall
  // as the bore grows, so the verdict of the maximum criteria only improves
  // with size and that of the minimum criteria only worsens: the sizes
  // meeting a level form one run, the first of which is found by bisection
  // on the maximum criteria and then checked against the minimum ones.
  auto upper = [&](std::size_t i) {
    return Evaluate(set.criteria, allowanceCheck, sizeHydraulics(i), nullptr, true);
  };
  // The first index with upper(i) <= wanted. The answer is mostly next to
  // the line's own size, whose neighbours are rated already: the search
  // gallops out from it (1, 2, 4, ... sizes away) and bisects the last step,
  // meeting a few bores where a bisection of the whole table meets five.
  const std::size_t count = sizes_.size();
  const std::size_t hint =
      std::min(static_cast<std::size_t>(notBelow - sizes_.begin()), count > 0 ? count - 1 : 0);
  auto firstMeeting = [&](Verdict wanted) {
    std::size_t low = 0, high = count;  // the answer is in [low, high]
    if (count == 0) return count;
    if (upper(hint) <= wanted) {
      high = hint;
      for (std::size_t step = 1; step <= hint; step *= 2) {
        if (upper(hint - step) > wanted) {
          low = hint - step + 1;
          break;
        }
        high = hint - step;
      }
    } else {
      low = hint + 1;
      for (std::size_t step = 1; hint + step < count; step *= 2) {
        if (upper(hint + step) <= wanted) {
          high = hint + step;
          break;
        }
        low = hint + step + 1;
      }
    }
    while (low < high) {
      std::size_t middle = low + (high - low) / 2;
      if (upper(middle) <= wanted) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  };
  for (Verdict wanted : {Verdict::kPass, Verdict::kWarn}) {
    const std::size_t low = firstMeeting(wanted);
    if (low == sizes_.size()) continue;
    SizeSummary candidate = summarise(low);
    if (candidate.verdict <= wanted) {
      rating.recommended = candidate;
      break;
    }
  }
  if (!rating.recommended && !sizes_.empty()) {
    rating.notes.push_back("no size in the table meets the basis");
    if (upper(sizes_.size() - 1) == Verdict::kFail) {
      rating.notes.push_back("the flow is beyond the largest standard size of the table, " +
                             SizeText(sizes_.back().tableSize, metricTable_));
    }
  }
  return rating;
}

}  // namespace tarnix::rating
