// LookupVelocity: the design velocity of a liquid or slurry line from a
// flow-to-velocity relation table (column 1 US gal/min, the upper bound of
// the row; column 2 ft/s).
#include "host/util32.h"
#include "tables/PropertyTable.h"

// Picks the row with the smallest flow not below `gallonsPerMinute` (the
// last such row on equal flows) and writes its velocity; with no covering
// row, or a covering row without a usable velocity, the largest velocity of
// the whole table. A row without a velocity cell carries the previous row's
// velocity. `velocity` is written only when a row is chosen or the fallback
// applies. Answers 1 when `velocity` ends positive.
int LineSizer::LookupVelocity(const char* tableName, double gallonsPerMinute, double& velocity) {
  TableAccess access;
  if (OpenPropertyDatabase(access) == 0) return 0;
  if (LoadPropertyTable(access, tableName) == 0) return 0;

  double rowVelocityFtS = 0.0;
  double rowFlowGpm = 0.0;
  double chosenFlowGpm = 0.0;  // 0 or less: no row chosen yet
  double largestVelocityFtS = 0.0;
  for (int i = 0; i < list2_length(access.first); ++i) {
    int aux = 0;
    const char* flowCell = list2_get_item(access.first, i, aux);
    const char* velocityCell = list2_get_item(access.second, i, aux);
    if (IsCellPresent(velocityCell)) {
      if (convert_todouble(velocityCell, rowVelocityFtS) != 0) rowVelocityFtS = 0.0;
      if (!(largestVelocityFtS > rowVelocityFtS)) largestVelocityFtS = rowVelocityFtS;
    }
    if (IsCellPresent(flowCell) && convert_to_double(flowCell, rowFlowGpm) == 0 &&
        rowFlowGpm >= gallonsPerMinute) {
      if (!(chosenFlowGpm > 0.0) || rowFlowGpm <= chosenFlowGpm) {
        chosenFlowGpm = rowFlowGpm;
        velocity = rowVelocityFtS;
      }
    }
  }
  access.Release();

  if (velocity <= 0.0) velocity = largestVelocityFtS;
  return velocity > 0.0 ? 1 : 0;
}
