// Placeholder until the property database lands: no database exists.
#include "host/ovobjects.h"
#include "host/utob32.h"
COvODB::COvODB(unsigned, const char*, int) {}
COvODB::~COvODB() {}
int COvODB::Exists() { return 0; }
COvSysGenericObject::COvSysGenericObject(unsigned, const char*, const char*, int, const char*) {}
COvSysGenericObject::~COvSysGenericObject() {}
int COvSysGenericObject::IsValid() { return 0; }
int COvSysGenericObject::Exists() { return 0; }
int lo_load_list2_all(const char*, const char*, OvList2** a, OvList2** b) { *a = nullptr; *b = nullptr; return 0; }
int list2_length(OvList2*) { return 0; }
const char* list2_get_item(OvList2*, int, int& aux) { aux = 0; return nullptr; }
void list2_delete(OvList2*) {}
