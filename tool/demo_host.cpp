// A tiny demonstration host: builds a one-line project in the stand-in
// runtime, loads libtarnix.so from ../lib beside this executable as the
// host application would, sizes the line and prints the result.
//
// Usage: tarnix-demo [method name]   (default: the economic method)
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "entry/DoTarnix.h"
#include "minihost/Runtime.h"

namespace {

std::filesystem::path ExecutableDirectory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : self.parent_path();
}

int Run(int argc, char** argv) {
  const std::filesystem::path prefix = ExecutableDirectory().parent_path();
  const std::filesystem::path modulePath = prefix / "lib" / "libtarnix.so";
  if (!std::getenv("TARNIX_SYSTEM_CACHE_DIR")) {
    minihost::SetSystemCacheDir((prefix / "share" / "tarnix").string());
  }

  // Cooling water, 20 t/h at 998 kg/m3 and 1 cP, in a line of class 3305.
  minihost::Project project;
  OvItem& stream = project.AddStream("S-101", 3305);
  stream.SetNumber("TOTAL MASS FLOW", 20000, "kg/h");
  stream.SetNumber("TOTAL MASS DENSITY", 998, "kg/m3");
  stream.SetNumber("ESTIMATED FLUID VISCOSITY", 1, "cP");
  stream.SetNumber("LIQUID MASS FLOW", 20000, "kg/h");
  stream.SetNumber("LIQUID MASS DENSITY", 998, "kg/m3");
  stream.SetNumber("LIQUID VISCOSITY", 1, "cP");
  stream.SetText("PRIMARY FLUID COMPONENT", "Water");
  OvItem& lineItem = project.AddLine("L-101", 3305, std::string("S-101"));
  COvStream line(&lineItem);

  std::vector<std::string> messages;
  minihost::SetMessageSink([&](std::string_view m) { messages.emplace_back(m); });

  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "tarnix-demo: cannot load %s: %s\n", modulePath.c_str(), dlerror());
    return 2;
  }
  auto doTarnix = reinterpret_cast<DoTarnixFunction>(dlsym(module, "DoTarnix"));
  if (!doTarnix) {
    std::fprintf(stderr, "tarnix-demo: %s has no DoTarnix\n", modulePath.c_str());
    dlclose(module);
    return 2;
  }

  // The host's method name buffer; empty selects the economic method.
  char methodName[kOvTextSize] = "";
  if (argc > 1) std::snprintf(methodName, sizeof methodName, "%s", argv[1]);
  int answer = doTarnix(project.project(), project.simCase(), &line, methodName);
  dlclose(module);
  minihost::SetMessageSink(nullptr);

  std::printf("line L-101 (stream S-101: water, 20000 kg/h, 998 kg/m3, 1 cP)\n");
  std::printf("method:   %s\n", methodName);
  std::printf("answer:   %d\n", answer);
  if (const minihost::Value* diameter = lineItem.Find("Diameter")) {
    std::printf("Diameter: %g %s\n", diameter->number, diameter->units.c_str());
  } else {
    std::printf("Diameter: not written\n");
  }
  for (const std::string& message : messages) std::printf("message:  %s\n", message.c_str());
  return answer == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnix-demo: %s\n", e.what());
    return 2;
  }
}
