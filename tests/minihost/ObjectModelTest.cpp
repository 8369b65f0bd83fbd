// The runtime's object model and services: binding by (name, class, owner),
// inheritance, the host's text limits, number parsing, installation lookup
// and messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/ovobjects.h"
#include "host/qenreg.h"
#include "host/util32.h"
#include "minihost/HugePages.h"
#include "minihost/Runtime.h"

namespace {

TEST(ObjectModel, BindsByNameClassAndOwner) {
  minihost::Project p;
  p.AddStream("S-1", 3305).SetNumber("TOTAL MASS FLOW", 10, "LB/H");
  p.AddSimCaseObject("S-1", 705);

  COvStream sameClass("S-1", 3305, p.project(), 0);
  COvStream otherClass("S-1", 3105, p.project(), 0);
  COvStream otherName("S-2", 3305, p.project(), 0);
  COvSimCaseObject simObject("S-1", 705, p.simCase(), 0);
  COvSimCaseObject noSimCase("S-1", 705, nullptr, 0);
  EXPECT_TRUE(sameClass.IsValid());
  EXPECT_FALSE(otherClass.IsValid());
  EXPECT_FALSE(otherName.IsValid());
  EXPECT_TRUE(simObject.IsValid());
  EXPECT_FALSE(noSimCase.IsValid());
  EXPECT_EQ(sameClass.UserInstance(), p.project()->UserInstance());

  double value = 0;
  char units[kOvTextSize] = "";
  EXPECT_TRUE(sameClass.GetValueWithInheritance("TOTAL MASS FLOW", value, units, 0));
  EXPECT_EQ(value, 10);
  EXPECT_STREQ(units, "LB/H");
  EXPECT_FALSE(simObject.GetValueWithInheritance("TOTAL MASS FLOW", value, units, 0));
}

TEST(ObjectModel, InheritsAlongParentsButGetValueDoesNot) {
  minihost::Project p;
  OvItem& base = p.AddStream("BASE", 3305);
  base.SetText("PRIMARY FLUID COMPONENT", "Water");
  base.SetNumber("LIQUID MASS DENSITY", 62.4, "PCF");
  OvItem& child = p.AddStream("CHILD", 3305);
  child.SetParent(&base);
  base.SetParent(&child);  // a cycle must not hang a lookup

  COvStream s("CHILD", 3305, p.project(), 0);
  char text[kOvTextSize] = "";
  EXPECT_TRUE(s.GetValueWithInheritance("PRIMARY FLUID COMPONENT", text, 0));
  EXPECT_STREQ(text, "Water");
  text[0] = '\0';
  EXPECT_FALSE(s.GetValue("PRIMARY FLUID COMPONENT", text));
  EXPECT_STREQ(text, "");
  double value = 0;
  char units[kOvTextSize] = "";
  EXPECT_FALSE(s.GetValueWithInheritance("NOT THERE", value, units, 0));
  // A text value is not a number, and the reverse.
  EXPECT_FALSE(s.GetValueWithInheritance("PRIMARY FLUID COMPONENT", value, units, 0));
  EXPECT_FALSE(s.GetValueWithInheritance("LIQUID MASS DENSITY", text, 0));
}

TEST(ObjectModel, RefusesWhatTheHostCannotHold) {
  minihost::Project p;
  OvItem& s = p.AddStream(std::string(511, 'n'), 3305);
  EXPECT_THROW(p.AddStream(std::string(512, 'n'), 3305), minihost::InputError);
  EXPECT_THROW(p.AddStream(std::string(511, 'n'), 3305), minihost::InputError);  // duplicate
  EXPECT_NO_THROW(p.AddStream(std::string(511, 'n'), 3105));  // other class, other item
  EXPECT_THROW(p.AddStream("S", 705), minihost::InputError);
  EXPECT_THROW(p.AddSimCaseObject("S", 3305), minihost::InputError);
  EXPECT_THROW(p.AddStream("", 3305), minihost::InputError);
  EXPECT_NO_THROW(s.SetText("T", std::string(511, 't')));
  EXPECT_THROW(s.SetText("T", std::string(512, 't')), minihost::InputError);
  EXPECT_THROW(s.SetNumber("N", 1, std::string(10000, 'u')), minihost::InputError);
  EXPECT_THROW(p.Config().SetNumber("ALLOWANCE", 1, std::string(256, 'u')), minihost::InputError);
  EXPECT_NO_THROW(p.Config().SetNumber("ALLOWANCE", 1, std::string(255, 'u')));
  EXPECT_THROW(p.AddLine("L", 3305, std::string(512, 's')), minihost::InputError);
  EXPECT_EQ(p.FindLine("L"), nullptr);
  try {
    p.AddStream(std::string(10000, 'x'), 3305);
    FAIL();
  } catch (const minihost::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("10000 characters"), std::string::npos) << e.what();
  }
}

// A value added only when the item has none of its name: a second one is
// refused before its texts are checked, and leaves the first as it was;
// names differing in case are different values.
TEST(ObjectModel, AddedValuesAreRefusedWhenTheNameIsTaken) {
  minihost::Project p;
  OvItem& s = p.AddStream("S", 3305);
  EXPECT_TRUE(s.AddNumber("FLOW", 5, "LB/H"));
  EXPECT_TRUE(s.AddText("TYPE", "S2"));
  EXPECT_FALSE(s.AddNumber("FLOW", 6, std::string(10000, 'u')));  // taken: no length fault
  EXPECT_FALSE(s.AddNumber("TYPE", 6, "LB/H"));
  EXPECT_FALSE(s.AddText("FLOW", "x"));
  EXPECT_THROW(s.AddText("TEXT", std::string(512, 't')), minihost::InputError);
  EXPECT_TRUE(s.AddNumber("flow", 7, "KG/H"));
  EXPECT_EQ(s.ValueCount(), 3u);
  const minihost::Value* flow = s.Find("FLOW");
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->number, 5);
  EXPECT_EQ(flow->units(), "LB/H");
  ASSERT_NE(s.Find("TYPE"), nullptr);
  EXPECT_EQ(s.Find("TYPE")->text(), "S2");
  EXPECT_EQ(s.Find("flow")->units(), "KG/H");
  EXPECT_EQ(s.Find("TEXT"), nullptr);
}

TEST(ObjectModel, KeptNamesAndTextsStoreAsTheirTextsDo) {
  minihost::Project p;
  OvItem& s = p.AddStream("S", 3305);
  const minihost::KeptName flow = p.KeepValueName("FLOW");
  const minihost::KeptText lbh = p.KeepText("LB/H");
  EXPECT_TRUE(s.AddNumber(flow, 5, lbh));
  // A name taken by either form is taken for both.
  EXPECT_FALSE(s.AddNumber("FLOW", 6, "KG/H"));
  EXPECT_FALSE(s.AddText(p.KeepValueName("FLOW"), p.KeepText("x")));
  EXPECT_TRUE(s.AddText("TYPE", "S2"));
  EXPECT_FALSE(s.AddNumber(p.KeepValueName("TYPE"), 1, lbh));
  EXPECT_TRUE(s.AddText(p.KeepValueName("PRIMARY FLUID COMPONENT"), p.KeepText("Water")));
  EXPECT_EQ(s.ValueCount(), 3u);
  EXPECT_EQ(s.Find("FLOW")->number, 5);
  // The kept text is the project's one copy, the one a plain store takes.
  OvItem& t = p.AddStream("T", 3305);
  EXPECT_TRUE(t.AddNumber("FLOW", 2, "LB/H"));
  EXPECT_EQ(s.Find("FLOW")->units().data(), t.Find("FLOW")->units().data());
  EXPECT_EQ(s.Find("PRIMARY FLUID COMPONENT")->text(), "Water");
  EXPECT_EQ(s.Find("PRIMARY FLUID COMPONENT")->units(), "");

  // The host's limits when kept; another project's texts are refused.
  EXPECT_THROW(p.KeepValueName(""), minihost::InputError);
  EXPECT_THROW(p.KeepValueName(std::string(minihost::kMaxText + 1, 'n')), minihost::InputError);
  EXPECT_THROW(p.KeepText(std::string(minihost::kMaxText + 1, 't')), minihost::InputError);
  EXPECT_NO_THROW(p.KeepText(std::string(minihost::kMaxText, 't')));
  minihost::Project other;
  EXPECT_THROW(s.AddNumber(other.KeepValueName("DENSITY"), 1, lbh), minihost::InputError);
  EXPECT_THROW(s.AddNumber(p.KeepValueName("DENSITY"), 1, other.KeepText("PCF")),
               minihost::InputError);
  EXPECT_EQ(s.Find("DENSITY"), nullptr);
  // The configuration holds shorter units.
  const minihost::KeptText longUnits = p.KeepText(std::string(minihost::kMaxConfigUnits + 1, 'u'));
  EXPECT_THROW(p.Config().AddNumber(flow, 1, longUnits), minihost::InputError);
  EXPECT_TRUE(p.Config().AddNumber(flow, 1, lbh));
}

TEST(ObjectModel, LinesCarryAStreamNameAndTakeTheDiameter) {
  minihost::Project p;
  p.AddLine("L-1", 3005, std::string("S-1"));
  p.AddLine("L-2", 3305, std::nullopt);
  COvStream line(p.FindLine("L-1"));
  COvStream bare(p.FindLine("L-2"));
  char name[kOvTextSize] = "";
  EXPECT_TRUE(line.GetLineName(name));
  EXPECT_STREQ(name, "S-1");
  EXPECT_FALSE(bare.GetLineName(name));
  EXPECT_EQ(line.ClassId(), 3005u);
  EXPECT_TRUE(line.SetValue("Diameter", 6, "INCHES", 0));
  const minihost::Value* d = p.FindLine("L-1")->Find("Diameter");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->number, 6);
  EXPECT_EQ(d->units(), "INCHES");
}

// A line bound to its stream at load answers the module's binding by the
// name GetLineName wrote without a lookup; what it binds must always be
// what the lookup by (name, class, owner) finds, whatever happened since.
TEST(ObjectModel, StreamsResolvedAtLoadBindAsTheLookupDoes) {
  minihost::Project p;
  p.EnableSimulationCase();
  OvItem& s1 = p.AddStream("S-1", 3305);
  OvItem& s1Other = p.AddStream("S-1", 3105);
  OvItem& s3 = p.AddStream("S-3", 3305);
  OvItem& o1 = p.AddSimCaseObject("S-1", 705);
  p.AddLine("L-1", 3305, "S-1");
  p.AddLine("L-2", 3305, "S-2");  // no such stream yet
  p.AddLine("L-3", 3005, "S-1");  // its data is the case's object of class 705
  p.ResolveLineStreams();
  auto bind = [&](const char* line, auto&& edit) {
    COvStream lineObject(p.FindLine(line));
    char name[kOvTextSize] = "";
    EXPECT_TRUE(lineObject.GetLineName(name));
    return edit(name);
  };
  auto stream = [&](unsigned classId) {
    return
        [&p, classId](char* name) { return COvStream(name, classId, p.project(), 0).BoundItem(); };
  };
  auto object = [&](unsigned classId) {
    return [&p, classId](char* name) {
      return COvSimCaseObject(name, classId, p.simCase(), 0).BoundItem();
    };
  };
  EXPECT_EQ(bind("L-1", stream(3305)), &s1);
  EXPECT_EQ(bind("L-1", stream(3105)), &s1Other);
  EXPECT_EQ(bind("L-1", object(705)), &o1);
  EXPECT_EQ(bind("L-3", object(705)), &o1);
  EXPECT_EQ(bind("L-3", object(905)), nullptr);
  EXPECT_EQ(bind("L-3", stream(3305)), &s1);
  // The buffer rewritten after GetLineName: the new name is looked up.
  EXPECT_EQ(bind("L-1",
                 [&](char* name) {
                   name[2] = '3';
                   return stream(3305)(name);
                 }),
            &s3);
  EXPECT_EQ(bind("L-1",
                 [&](char* name) {
                   name[3] = 'x';  // longer than the stored name
                   name[4] = '\0';
                   return stream(3305)(name);
                 }),
            nullptr);
  // A stream added after the lines were resolved is found.
  EXPECT_EQ(bind("L-2", stream(3305)), nullptr);
  OvItem& s2 = p.AddStream("S-2", 3305);
  EXPECT_EQ(bind("L-2", stream(3305)), &s2);

  // A hint left by a project that is gone is never followed (under the
  // sanitizer build, touching its line would be a use after free).
  char name[kOvTextSize] = "";
  {
    minihost::Project gone;
    gone.AddStream("S-1", 3305);
    gone.AddLine("L-1", 3305, "S-1");
    gone.ResolveLineStreams();
    COvStream lineObject(gone.FindLine("L-1"));
    EXPECT_TRUE(lineObject.GetLineName(name));
  }
  minihost::Project next;
  OvItem& nextStream = next.AddStream("S-1", 3305);
  EXPECT_EQ(COvStream(name, 3305, next.project(), 0).BoundItem(), &nextStream);
}

// Value names are numbered per project in chunks found through a
// directory that is replaced when full: names far beyond the first chunks,
// numbered while other threads read, must all answer their own values
// (the thread sanitizer build checks the reads that take no lock).
TEST(ObjectModel, ValueNamesKeepTheirValuesAsTheProjectGrows) {
  minihost::Project p;
  OvItem& stream = p.AddStream("S-1", 3305);
  stream.SetNumber("TOTAL MASS FLOW", 10, "LB/H");
  constexpr int kThreads = 4, kNames = 1500;  // 6,000 names: 24 chunks, 3 directories
  std::vector<OvItem*> lines;
  for (int t = 0; t < kThreads; ++t)
    lines.push_back(&p.AddLine("L-" + std::to_string(t), 3305, "S-1"));
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i) {
        lines[t]->SetNumber("V-" + std::to_string(t) + "-" + std::to_string(i), i, "LB/H");
        const minihost::Value* shared = stream.Find("TOTAL MASS FLOW");
        if (!shared || shared->number != 10) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0);
    EXPECT_EQ(lines[t]->ValueCount(), static_cast<std::size_t>(kNames));
    for (int i = 0; i < kNames; i += 97) {
      const minihost::Value* v = lines[t]->Find("V-" + std::to_string(t) + "-" + std::to_string(i));
      ASSERT_NE(v, nullptr) << t << " " << i;
      EXPECT_EQ(v->number, i);
    }
    EXPECT_EQ(lines[t]->Find("V-" + std::to_string(t) + "-" + std::to_string(kNames)), nullptr);
  }
}

// Items made on several threads and named in the tables afterwards, in
// order: found as AddStream and AddLine would have added them, the first
// name taken stops the naming there, and lines bind to their streams.
TEST(ObjectModel, ItemsMadeOnThreadsJoinTheTablesInOrder) {
  minihost::Project p;
  p.AddStream("S-0", 3305);
  constexpr int kThreads = 3, kEach = 2000;  // items enough for several regions each
  std::vector<std::vector<minihost::MadeItem>> streams(kThreads), lines(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      minihost::ItemMaker maker(p);
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "S-" + std::to_string(1 + t * kEach + i);
        minihost::MadeItem stream = maker.MakeStream(name, 3305);
        maker.ReserveValues(*stream.item, 2);
        stream.item->SetNumber("TOTAL MASS FLOW", i, "LB/H");
        streams[t].push_back(stream);
        lines[t].push_back(maker.MakeLine("L-" + std::to_string(t * kEach + i), 3305, name));
      }
      EXPECT_THROW(maker.MakeStream("S-x", 9999), minihost::InputError);
      EXPECT_THROW(maker.MakeLine("L-x", 3305, ""), minihost::InputError);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(p.AddMade(streams[t].data(), streams[t].size()), streams[t].size());
    EXPECT_EQ(p.AddMade(lines[t].data(), lines[t].size()), lines[t].size());
  }
  const OvItem* stream = p.FindStream("S-4000", 3305);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Find("TOTAL MASS FLOW")->number, 1999);
  OvItem* line = p.FindLine("L-3999");
  ASSERT_NE(line, nullptr);
  p.ResolveLineStreams();
  EXPECT_EQ(line->ResolvedStream(), stream);

  // A name taken, by an item of the project or one made earlier in the list.
  minihost::ItemMaker maker(p);
  const minihost::MadeItem again[] = {maker.MakeStream("S-new", 3305),
                                      maker.MakeStream("S-0", 3305),
                                      maker.MakeStream("S-later", 3305)};
  EXPECT_EQ(p.AddMade(again, 3), 1u);
  EXPECT_NE(p.FindStream("S-new", 3305), nullptr);
  EXPECT_EQ(p.FindStream("S-later", 3305), nullptr);
  const minihost::MadeItem twice[] = {maker.MakeLine("L-a", 3305, std::nullopt),
                                      maker.MakeLine("L-a", 3105, std::nullopt)};
  EXPECT_EQ(p.AddMade(twice, 2), 1u);
  EXPECT_EQ(minihost::Project::DuplicateText(OvItem::Kind::kLine, "L-a", 3105),
            "duplicate line \"L-a\"");
}

// Each project keeps its own copy of every text it holds: a text stored
// for one project and looked up again on the same thread, while another
// project is alive or after one was closed, must never be served from
// the other's memory (under the sanitizer build a served text of a
// closed project is a use after free).
TEST(ObjectModel, EachProjectHoldsItsOwnTexts) {
  auto units = [](minihost::Project& p, const char* line) {
    return p.FindLine(line)->Find("Diameter")->units();
  };
  for (int round = 0; round < 3; ++round) {
    minihost::Project first, second;
    first.AddLine("L", 3305, std::nullopt).SetNumber("Diameter", 1, "INCHES");
    second.AddLine("L", 3305, std::nullopt).SetNumber("Diameter", 2, "INCHES");
    first.AddLine("M", 3305, std::nullopt).SetNumber("Diameter", 3, "INCHES");
    EXPECT_EQ(units(first, "L"), "INCHES");
    EXPECT_EQ(units(second, "L"), "INCHES");
    EXPECT_NE(units(first, "L").data(), units(second, "L").data());
    EXPECT_EQ(units(first, "L").data(), units(first, "M").data());  // kept once per project
  }
}

// Numbers written one after another by the same or other names and units,
// on items of two projects and on a project made after one was destroyed:
// each lands under its own name with its own units, kept by its project.
TEST(ObjectModel, WrittenNumbersFollowTheNameAndUnitsOfEachWrite) {
  auto first = std::make_unique<minihost::Project>();
  minihost::Project second;
  OvItem& a = first->AddLine("A", 3305, std::nullopt);
  OvItem& b = second.AddLine("B", 3305, std::nullopt);
  const struct {
    OvItem* item;
    const char* name;
    double number;
    const char* units;
  } writes[] = {
      {&a, "Diameter", 1, "INCHES"}, {&a, "Diameter", 2, "INCHES"}, {&b, "Diameter", 3, "INCHES"},
      {&b, "Diameter", 4, "MM"},     {&b, "Diameters", 5, "MM"},    {&b, "Diameter", 6, ""},
      {&a, "Diamete", 7, "INCHES"},  {&a, "Diameter", 8, "MM"},
  };
  for (const auto& write : writes) {
    SCOPED_TRACE(std::string(write.name) + " " + write.units);
    write.item->SetNumber(write.name, write.number, write.units);
    const minihost::Value* value = write.item->Find(write.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->number, write.number);
    EXPECT_EQ(value->units(), write.units);
  }
  EXPECT_EQ(a.ValueCount(), 2u);
  EXPECT_EQ(b.ValueCount(), 2u);
  EXPECT_EQ(b.Find("Diameters")->number, 5);
  // A project made after the first is gone keeps texts of its own.
  first.reset();
  minihost::Project third;
  OvItem& c = third.AddLine("C", 3305, std::nullopt);
  c.SetNumber("Diameter", 9, "MM");
  EXPECT_EQ(c.Find("Diameter")->units(), "MM");
  EXPECT_EQ(c.Find("Diameter")->number, 9);
}

TEST(ObjectModel, AllocatorFailureAnswersNullAndLifetimesAreCounted) {
  minihost::Project p;
  p.AddStream("S", 3305);
  long before = minihost::recorder::LiveObjects();
  minihost::FailNextHostAllocations(1);
  COvItemObject* failed = new (0) COvStream("S", 3305, p.project(), 0);
  EXPECT_EQ(failed, nullptr);
  COvItemObject* owned = new (0) COvStream("S", 3305, p.project(), 0);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(minihost::recorder::LiveObjects(), before + 1);
  delete owned;
  EXPECT_EQ(minihost::recorder::LiveObjects(), before);
}

// Freed host objects' memory is kept for the thread's next ones: objects
// alive at once never share it, and each stays bound to its own item, more
// of them than are kept and over several rounds.
TEST(ObjectModel, HostObjectsMadeAfterOthersWereFreedAreTheirOwn) {
  minihost::Project p;
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back("S" + std::to_string(i));
    p.AddStream(names.back(), 3305);
  }
  const long before = minihost::recorder::LiveObjects();
  for (int round = 0; round < 3; ++round) {
    std::vector<COvItemObject*> alive;
    std::set<const void*> addresses;
    for (std::size_t i = round; i < names.size(); ++i) {
      alive.push_back(new (0) COvStream(names[i].c_str(), 3305, p.project(), 0));
      ASSERT_NE(alive.back(), nullptr);
      addresses.insert(alive.back());
    }
    EXPECT_EQ(addresses.size(), alive.size());
    for (std::size_t i = 0; i < alive.size(); ++i)
      EXPECT_EQ(static_cast<COvStream*>(alive[i])->BoundItem(),
                p.FindStream(names[i + round], 3305));
    EXPECT_EQ(minihost::recorder::LiveObjects(), before + static_cast<long>(alive.size()));
    for (COvItemObject* object : alive) delete object;
    EXPECT_EQ(minihost::recorder::LiveObjects(), before);
  }
}

TEST(ObjectModel, ProjectConfigurationHasClass2105Only) {
  minihost::Project p;
  {
    COvProjectConfig absent(p.project(), 2105, nullptr, 0);
    EXPECT_FALSE(absent.IsValid());
  }
  p.Config().SetNumber("ALLOWANCE", 0.5, "PSI");
  COvProjectConfig config(p.project(), 2105, nullptr, 0);
  COvProjectConfig wrongClass(p.project(), 2106, nullptr, 0);
  EXPECT_TRUE(config.IsValid());
  EXPECT_FALSE(wrongClass.IsValid());
  double value = 0;
  char units[kOvConfigUnitsSize] = "";
  EXPECT_TRUE(config.GetValue("ALLOWANCE", value, units));
  EXPECT_EQ(value, 0.5);
  EXPECT_STREQ(units, "PSI");
}

// Blocks of 1 MiB and more are mapped on 2 MiB boundaries, smaller ones come
// from the heap; a vector growing across that bound and shrinking back below
// it keeps every element.
TEST(HugePages, VectorsKeepTheirElementsAcrossTheMappedBound) {
  std::vector<std::uint64_t, minihost::HugePageAllocator<std::uint64_t>> values;
  constexpr std::size_t kCount = (std::size_t{3} << 20) / sizeof(std::uint64_t);  // 3 MiB
  for (std::size_t i = 0; i < kCount; ++i) values.push_back(i * 7);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % minihost::kHugePage, 0u);
  values.resize(1000);
  values.shrink_to_fit();
  values.push_back(1);
  ASSERT_EQ(values.size(), 1001u);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(values[i], i * 7);
  EXPECT_EQ(values.back(), 1u);
}

TEST(Services, NumberParsingTakesWholeFiniteTextsOnly) {
  struct Case {
    const char* text;
    int answer;
    double value;
  } cases[] = {
      {"1.5", 0, 1.5},     {" 2 ", 0, 2}, {"1e3", 0, 1000}, {"+4", 0, 4},
      {"-0.25", 0, -0.25}, {"", 1, 0},    {"abc", 1, 0},    {"1.5x", 1, 0},
      {"inf", 1, 0},       {"nan", 1, 0}, {"1e999", 1, 0},  {"0x10", 1, 0},
      {"1,5", 1, 0},       {"- 1", 1, 0}, {"+-5", 1, 0},    {"++5", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0;
    EXPECT_EQ(convert_to_double(c.text, value), c.answer);
    EXPECT_EQ(value, c.value);
    value = 0;
    EXPECT_EQ(convert_todouble(c.text, value), c.answer);
  }
  double value = 7;
  EXPECT_NE(convert_to_double(nullptr, value), 0);
  EXPECT_EQ(value, 7);
}

TEST(Services, SystemCacheDirFromSettingThenEnvironment) {
  char buffer[512];
  minihost::SetSystemCacheDir(std::nullopt);
  unsetenv("TARNIX_SYSTEM_CACHE_DIR");
  EXPECT_EQ(QenRegGetInstallDir("SystemCacheDir", buffer, 512), 0);
  setenv("TARNIX_SYSTEM_CACHE_DIR", "/from/env", 1);
  ASSERT_NE(QenRegGetInstallDir("SystemCacheDir", buffer, 512), 0);
  EXPECT_STREQ(buffer, "/from/env");
  minihost::SetSystemCacheDir("/from/setting");
  ASSERT_NE(QenRegGetInstallDir("SystemCacheDir", buffer, 512), 0);
  EXPECT_STREQ(buffer, "/from/setting");
  EXPECT_EQ(QenRegGetInstallDir("OtherKey", buffer, 512), 0);
  minihost::SetSystemCacheDir(std::string(512, 'd'));  // does not fit with its terminator
  EXPECT_EQ(QenRegGetInstallDir("SystemCacheDir", buffer, 512), 0);
  minihost::SetSystemCacheDir(std::nullopt);
  unsetenv("TARNIX_SYSTEM_CACHE_DIR");
}

TEST(Services, MessagesReachTheSinkFormatted) {
  std::vector<std::string> messages;
  minihost::SetMessageSink([&](std::string_view m) { messages.emplace_back(m); });
  m_printf("<%s> could not be found.", "PIPE_DIAMETER_IP");
  m_printf("Please provide diameter value. ");
  minihost::SetMessageSink(nullptr);
  EXPECT_EQ(messages, (std::vector<std::string>{"<PIPE_DIAMETER_IP> could not be found.",
                                                "Please provide diameter value. "}));
}

}  // namespace
