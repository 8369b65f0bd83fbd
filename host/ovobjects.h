// Host object model (libraries ovapi and ovbsob): the classes the line-sizing
// module calls. Each project item is bound by (name, class id, owner) and
// carries named values: a number with a units text, or a text.
//
// Text out-arguments are bare buffers sized by convention: kOvTextSize (512)
// characters, kOvConfigUnitsSize (256) for the project configuration's units.
// The host never stores a text that would not fit, so a read never overruns
// or truncates.
#ifndef TARNIX_HOST_OVOBJECTS_H
#define TARNIX_HOST_OVOBJECTS_H

#include <cstddef>

inline constexpr int kOvTextSize = 512;
inline constexpr int kOvConfigUnitsSize = 256;

// Opaque host-side records; only the host runtime defines them.
struct OvItem;
struct OvProjectData;
struct OvSimCaseData;

// Allocator of long-lived host objects. A failed allocation answers null
// (the operator is noexcept), so `new (0) COvStream(...)` yields null
// instead of throwing.
class COvBaseMem {
 public:
  static void* operator new(std::size_t size, int pool) noexcept;
  static void operator delete(void* memory) noexcept;
  // Matching placement form, used only if a constructor throws.
  static void operator delete(void* memory, int pool) noexcept;
};

class COvProject;
class COvSimCase;

class COvBase : public COvBaseMem {
 public:
  virtual ~COvBase();
  // Non-zero when the object is bound to an existing item.
  virtual int IsValid();
  // The user instance of the session that owns the item.
  virtual unsigned UserInstance();

  COvBase(const COvBase&) = delete;
  COvBase& operator=(const COvBase&) = delete;

 protected:
  COvBase();
};

class COvBaseObject : public COvBase {
 protected:
  COvBaseObject() = default;
};

class COvValueObject : public COvBaseObject {
 public:
  // Text value of the object itself (no inheritance), into a kOvTextSize
  // buffer. Non-zero when found.
  virtual int GetValue(const char* name, char* text, int flags = 0);
  // Stores a number with its units text. Non-zero when stored.
  virtual int SetValue(const char* name, double value, const char* units, int flags);
  // Text value, looked up along the parent chain when the object lacks it.
  virtual int GetValueWithInheritance(const char* name, char* text, int flags);
  // Number value with its units text (kOvTextSize buffer), looked up along
  // the parent chain when the object lacks it. Non-zero when found.
  virtual int GetValueWithInheritance(const char* name, double& value, char* units, int flags);

 protected:
  COvValueObject() = default;
};

class COvObject : public COvValueObject {
 public:
  int IsValid() override;
  unsigned UserInstance() override;
  int GetValue(const char* name, char* text, int flags = 0) override;
  int SetValue(const char* name, double value, const char* units, int flags) override;
  int GetValueWithInheritance(const char* name, char* text, int flags) override;
  int GetValueWithInheritance(const char* name, double& value, char* units, int flags) override;
  // Class id of the bound item (0 when unbound).
  unsigned ClassId() const;

  // Host-side binding; not for the module.
  OvItem* BoundItem() const { return item_; }

 protected:
  COvObject() = default;
  OvItem* item_ = nullptr;
};

class COvItemObject : public COvObject {
 protected:
  COvItemObject() = default;
};

class COvLineBase : public COvItemObject {
 protected:
  COvLineBase() = default;
};

// A stream item of the project (classes 3305, 3105, 3005, 3205), and the
// interface through which the host hands over line objects.
class COvStream : public COvLineBase {
 public:
  COvStream(const char* name, unsigned classId, COvProject* project, int flags);
  // Binds to an item the host already holds (how the host hands over lines).
  explicit COvStream(OvItem* item);
  ~COvStream() override;
  // Name of the stream the line carries, into a kOvTextSize buffer.
  // Non-zero on success.
  virtual int GetLineName(char* name);
};

// An object of the simulation case (classes 705, 905).
class COvSimCaseObject : public COvItemObject {
 public:
  COvSimCaseObject(const char* name, unsigned classId, COvSimCase* simCase, int flags);
  ~COvSimCaseObject() override;
};

class COvProject : public COvBase {
 public:
  explicit COvProject(OvProjectData* data);
  ~COvProject() override;
  int IsValid() override;
  unsigned UserInstance() override;

  OvProjectData* Data() const { return data_; }

 private:
  OvProjectData* data_;
};

class COvSimCase : public COvBase {
 public:
  explicit COvSimCase(OvSimCaseData* data);
  ~COvSimCase() override;
  int IsValid() override;
  unsigned UserInstance() override;

  OvSimCaseData* Data() const { return data_; }

 private:
  OvSimCaseData* data_;
};

// The project configuration object (class 2105). Not polymorphic.
class COvProjectConfig {
 public:
  COvProjectConfig(COvProject* project, unsigned classId, const char* name, int flags);
  ~COvProjectConfig();
  int IsValid();
  // Number value with its units text (kOvConfigUnitsSize buffer).
  // Non-zero when found.
  int GetValue(const char* name, double& value, char* units);

  COvProjectConfig(const COvProjectConfig&) = delete;
  COvProjectConfig& operator=(const COvProjectConfig&) = delete;

 private:
  OvItem* item_ = nullptr;
};

struct OvDatabase;
struct OvTable;

// Handle of a property database, named by its host path.
class COvODB {
 public:
  COvODB(unsigned userInstance, const char* path, int flags);
  ~COvODB();
  // Non-zero when the database at the path is there.
  int Exists();

  COvODB(const COvODB&) = delete;
  COvODB& operator=(const COvODB&) = delete;

 private:
  OvDatabase* database_ = nullptr;
};

// One table of a property database.
class COvSysGenericObject {
 public:
  COvSysGenericObject(unsigned userInstance, const char* path, const char* tableName, int flags,
                      const char* extra);
  ~COvSysGenericObject();
  int IsValid();
  int Exists();

  COvSysGenericObject(const COvSysGenericObject&) = delete;
  COvSysGenericObject& operator=(const COvSysGenericObject&) = delete;

 private:
  OvTable* table_ = nullptr;
};

#endif  // TARNIX_HOST_OVOBJECTS_H
