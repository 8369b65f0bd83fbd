// The built libtarnix.so as a host uses it: loaded with dlopen, DoTarnix
// found by its plain name and called on lines of a stand-in project.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "entry/DoTarnix.h"
#include "host/unit32.h"
#include "minihost/Runtime.h"

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dlopen(TARNIX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    doTarnix = reinterpret_cast<DoTarnixFunction>(dlsym(handle, "DoTarnix"));
    ASSERT_NE(doTarnix, nullptr) << dlerror();
    minihost::SetMessageSink([](std::string_view) {});
    while (units_is_open()) units_close();
  }
  void TearDown() override {
    minihost::SetMessageSink(nullptr);
    if (handle) dlclose(handle);
  }

  void* handle = nullptr;
  DoTarnixFunction doTarnix = nullptr;
};

TEST_F(ModuleTest, OnlyDoTarnixIsVisible) {
  EXPECT_EQ(dlsym(handle, "_ZN9LineSizer7ComputeEv"), nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN9LineSizerC1EP10COvProjectP10COvSimCaseP9COvStreamPKcS7_i"), nullptr);
}

TEST_F(ModuleTest, RejectsAndSizesThroughTheLoadedModule) {
  minihost::Project project;
  OvItem& item = project.AddLine("L-1", 3305, std::nullopt);  // carries no stream
  item.SetNumber("Diameter", 7, "INCHES");
  COvStream line(project.FindLine("L-1"));
  char name[64] = "";

  EXPECT_EQ(doTarnix(nullptr, nullptr, &line, name), 0);
  EXPECT_STREQ(name, "");

  // No stream to size: the call answers 0 and the line keeps its value,
  // but the method name buffer is filled and everything is released.
  long live = minihost::recorder::LiveObjects();
  EXPECT_EQ(doTarnix(project.project(), nullptr, &line, name), 0);
  EXPECT_STREQ(name, "Economic Line sizing Method");
  const minihost::Value* diameter = project.FindLine("L-1")->Find("Diameter");
  ASSERT_NE(diameter, nullptr);
  EXPECT_EQ(diameter->number, 7);
  EXPECT_EQ(diameter->units, "INCHES");
  EXPECT_EQ(units_is_open(), 0);
  EXPECT_EQ(minihost::recorder::LiveObjects(), live);
}

}  // namespace
