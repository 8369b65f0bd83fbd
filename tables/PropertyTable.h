// The open property database of one table access (LineSizer::TableAccess)
// and the names shared by the table operations: the ZUROZA database under
// the host's system cache directory and the tables read from it.
#ifndef TARNIX_TABLES_PROPERTYTABLE_H
#define TARNIX_TABLES_PROPERTYTABLE_H

#include <optional>

#include "entry/LineSizer.h"
#include "host/ovobjects.h"
#include "host/utob32.h"

// Registry key of the directory that holds the ZUROZA database.
inline constexpr const char* kSystemCacheDirKey = "SystemCacheDir";
inline constexpr int kSystemCacheDirSize = 512;
// "<directory>\ZUROZA" with its terminator: at most 127 characters of path.
inline constexpr int kDatabasePathSize = 128;
inline constexpr const char kDatabasePathSuffix[] = "\\ZUROZA";

inline constexpr const char* kPipeDiameterTableIp = "PIPE_DIAMETER_IP";
inline constexpr const char* kPipeDiameterTableMetric = "PIPE_DIAMETER_METRIC";
inline constexpr const char* kLiquidVelocityTable = "LIQUID_LINE_GPM_FPS_RELATION";
inline constexpr const char* kSlurryVelocityTable = "SLURRY_LINE_GPM_FPS_RELATION";

// Flag of the diameter-table rows that belong to SIZES_NONSTANDARD.
inline constexpr const char* kNonStandardFlag = "NSTD";

// Everything one table access holds, owned by the operation that reads the
// table. Release() (also run by the destructor) frees what is held in the
// one order used on every path: first list, second list, table object,
// database handle; each at most once.
struct LineSizer::TableAccess {
  TableAccess() = default;
  ~TableAccess() { Release(); }
  TableAccess(const TableAccess&) = delete;
  TableAccess& operator=(const TableAccess&) = delete;

  void ReleaseLists();
  void Release();

  char cacheDir[kSystemCacheDirSize];  // system cache directory
  char path[kDatabasePathSize];        // "<cacheDir>\ZUROZA"
  std::optional<COvODB> database;
  std::optional<COvSysGenericObject> table;
  OvList2* first = nullptr;   // column 1, null until loaded
  OvList2* second = nullptr;  // column 2, null until loaded
};

// A cell counts only when it holds text: null and "" are both absent.
inline bool IsCellPresent(const char* cell) { return cell != nullptr && cell[0] != '\0'; }

#endif  // TARNIX_TABLES_PROPERTYTABLE_H
