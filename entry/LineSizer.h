// LineSizer: the calculation object of one line-sizing request. It carries
// the host objects of the request, the sizing method chosen by name, the
// state the methods build up (resolved stream, fluid type) and the result.
// Every operation of the module is a member; each subsystem folder
// (entry/, stream/, sizing/, tables/) implements its own members.
#ifndef TARNIX_ENTRY_LINESIZER_H
#define TARNIX_ENTRY_LINESIZER_H

#include <cstdint>

#include "host/ovobjects.h"

enum SizingMethod : std::int32_t {
  SIZING_ECONOMIC = 0,
  SIZING_VELOCITY = 1,
  SIZING_PRESSURE_DROP = 2,
};

// Method names as the host passes them (compared without regard to case).
inline constexpr const char* kEconomicMethodName = "Economic Line sizing Method";
inline constexpr const char* kVelocityMethodName = "ORVANE Line sizing Method";
inline constexpr const char* kPressureDropMethodName = "Pressure Drop Line sizing Method";

// Rows of the pipe-diameter table used by the rounding.
inline constexpr std::int32_t SIZES_STANDARD = 10001;     // rows not flagged "NSTD"
inline constexpr std::int32_t SIZES_NONSTANDARD = 10002;  // rows flagged "NSTD"

// Fluid type codes. 5557 names no type.
inline constexpr std::int32_t FLUID_NONE = 0;
inline constexpr std::int32_t FLUID_LIQUID = 5555;
inline constexpr std::int32_t FLUID_VAPOR = 5556;
inline constexpr std::int32_t FLUID_TWO_PHASE = 5558;
inline constexpr std::int32_t FLUID_SLURRY = 5559;
inline constexpr std::int32_t FLUID_STEAM = 5560;
inline constexpr std::int32_t FLUID_WATER = 5561;
inline constexpr std::int32_t FLUID_SOLID_VAPOR = 5562;
inline constexpr std::int32_t FLUID_SLURRY_VAPOR = 5563;
inline constexpr std::int32_t FLUID_SOLID = 5564;

// Host class ids.
inline constexpr unsigned kClassProjectStream = 3305;
inline constexpr unsigned kClassProjectStream2 = 3105;
inline constexpr unsigned kClassSimCaseLine705 = 3005;  // data in sim-case class 705
inline constexpr unsigned kClassSimCaseLine905 = 3205;  // data in sim-case class 905
inline constexpr unsigned kClassSimCaseObject705 = 705;
inline constexpr unsigned kClassSimCaseObject905 = 905;
inline constexpr unsigned kClassProjectConfig = 2105;

// Working units of all arithmetic.
inline constexpr const char* kUnitsMassFlow = "LB/H";
inline constexpr const char* kUnitsDensity = "PCF";
inline constexpr const char* kUnitsViscosity = "CPOISE";
inline constexpr const char* kUnitsDiameter = "INCHES";

class LineSizer {
 public:
  LineSizer(COvProject* project, COvSimCase* simCase, COvStream* line, const char* methodName,
            const char* label, std::int32_t fluidType);
  ~LineSizer();
  LineSizer(const LineSizer&) = delete;
  LineSizer& operator=(const LineSizer&) = delete;

  // --- entry/LineSizer.cpp: the calculator itself.
  int Init();
  void SelectMethod(const char* methodName);
  int Compute();
  int GetDiameter(double& diameterOut, char* unitsOut);
  int SetSizeSeries(std::int32_t series);
  int SetFluidType(std::int32_t code);
  int SetDiameter(double value, const char* units);
  int ComputeLength();

  // --- stream/: stream resolution, property gathering, fluid classification.
  int ResolveStream(COvStream* lineObject);
  int DetectStreamClass(const char* name);
  int GatherProperties(COvItemObject* streamObject, double& massFlow, double& density,
                       double& viscosity);
  int ClassifyFluid();

  // --- sizing/: the three methods and the velocity rules.
  int ComputeEconomic();
  double EconomicDiameter(double massFlow, double density, double viscosity);
  double ReynoldsNumber(double diameterFt, double velocityFtH, double densityPcf,
                        double viscosityLbFtH);
  int IsTurbulent(double reynoldsNumber);
  double Power(double base, double exponent);
  int ComputePressureDrop();
  double FrictionLossAllowance();
  int ComputeVelocity();
  void SizeByFluidType(COvStream* lineObject);
  void SizeTwoPhase();
  void SizeWater();
  int ReportMissingDiameter();
  void SizeLiquid();
  void SizeSlurry();
  void SizeVapor();
  void SizeSteam();

  // --- tables/: property database, velocity lookup, diameter rounding.
  // The open database of one table access; see tables/PropertyTable.h.
  struct TableAccess;
  int OpenPropertyDatabase(TableAccess& access);
  int LoadPropertyTable(TableAccess& access, const char* tableName);
  int LookupVelocity(const char* tableName, double gallonsPerMinute, double& velocity);
  int RoundToStandardSize(double& diameterInOut, char* unitsInOut);

  // Fields, in this order.
  COvProject* project;
  COvSimCase* simCase;
  COvStream* line;
  COvItemObject* stream;  // owned; a COvStream or a COvSimCaseObject
  std::int32_t method;    // a SizingMethod
  std::int32_t fluidType;
  std::int32_t sizeSeries;
  double diameter;      // in the units of diameterUnits; every method stores inches
  char* diameterUnits;  // owned, or null
  char* label;          // owned, or null

  // Replaces diameterUnits with an owned copy of `units` (null when
  // `units` is null or the allocation fails).
  void StoreDiameterUnits(const char* units);
};

#endif  // TARNIX_ENTRY_LINESIZER_H
