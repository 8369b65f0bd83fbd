// RoundToStandardSize: a computed diameter, converted to the host's unit
// system, rounded up to a pipe size of the standard or non-standard series
// of the host's diameter table.
#include <cstring>

#include "host/unit32.h"
#include "host/util32.h"
#include "tables/PropertyTable.h"

namespace {

constexpr const char* kUnitsInches = "INCHES";
constexpr const char* kUnitsMillimetres = "MM";
constexpr int kUnitTypeInchPound = 0;
constexpr int kUnitTypeMetric = 1;

// Whole-text comparison where A-Z equal a-z; nothing is trimmed.
bool EqualsIgnoringCase(const char* text, const char* other) {
  for (;; ++text, ++other) {
    char a = *text;
    char b = *other;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

}  // namespace

// Under inch-pound units the diameter goes to inches and "PIPE_DIAMETER_IP"
// is searched, under metric units to millimetres and "PIPE_DIAMETER_METRIC";
// the conversion stays also when the table then fails. The smallest size of
// the series `sizeSeries` not below the diameter wins; a diameter above them
// all takes the largest size. Answers 1 when the diameter ends positive.
int LineSizer::RoundToStandardSize(double& diameterInOut, char* unitsInOut) {
  TableAccess access;
  if (OpenPropertyDatabase(access) == 0) return 0;

  const char* tableName = "";
  const char* targetUnits = nullptr;
  const int unitType = units_get_unit_type();
  if (unitType == kUnitTypeInchPound) {
    tableName = kPipeDiameterTableIp;
    targetUnits = kUnitsInches;
  } else if (unitType == kUnitTypeMetric) {
    tableName = kPipeDiameterTableMetric;
    targetUnits = kUnitsMillimetres;
  }
  if (targetUnits) {
    char message[kOvTextSize];
    message[0] = '\0';
    units_adjust(unitsInOut ? unitsInOut : "", targetUnits, diameterInOut, diameterInOut, message,
                 "", "b");
    if (unitsInOut) std::strcpy(unitsInOut, targetUnits);
  }

  if (LoadPropertyTable(access, tableName) == 0) return 0;

  double rowSize = 0.0;
  double chosenSize = 0.0;  // 0 or less: none chosen yet
  double largestSize = 0.0;
  for (int i = 0; i < list2_length(access.first); ++i) {
    int aux = 0;
    const char* sizeCell = list2_get_item(access.first, i, aux);
    const char* flagCell = list2_get_item(access.second, i, aux);
    const std::int32_t rowSeries =
        IsCellPresent(flagCell) && EqualsIgnoringCase(flagCell, kNonStandardFlag)
            ? SIZES_NONSTANDARD
            : SIZES_STANDARD;
    if (rowSeries != sizeSeries || !IsCellPresent(sizeCell) ||
        convert_to_double(sizeCell, rowSize) != 0)
      continue;
    if (!(largestSize > rowSize)) largestSize = rowSize;
    if (rowSize >= diameterInOut && (!(chosenSize > 0.0) || rowSize <= chosenSize))
      chosenSize = rowSize;
  }
  access.Release();

  if (chosenSize <= 0.0) chosenSize = largestSize;
  diameterInOut = chosenSize;
  return diameterInOut > 0.0 ? 1 : 0;
}
