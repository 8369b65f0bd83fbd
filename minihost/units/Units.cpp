// Placeholder until the units service lands: converts nothing.
#include "host/unit32.h"
#include "minihost/Runtime.h"
static int g_open = 0;
static int g_type = 0;
int units_is_open() { return g_open; }
int units_open() { g_open = 1; return 1; }
int units_close() { g_open = 0; return 1; }
int units_get_unit_type() { return g_type; }
int units_adjust(const char*, const char*, double in, double& out, char*, const char*, const char*) { out = in; return 0; }
namespace minihost {
void SetUnitType(int t) { g_type = t; }
std::vector<std::string> UnitDiagnostics() { return {}; }
void ClearUnitDiagnostics() {}
bool IsKnownUnit(std::string_view) { return false; }
bool ConvertUnits(std::string_view, std::string_view, double&) { return false; }
void SimulateUnitsLoadFailure(bool) {}
}
