// Host table loading (utob32) and two-column lists (Ovlista).
#ifndef TARNIX_HOST_UTOB32_H
#define TARNIX_HOST_UTOB32_H

struct OvList2;

// Loads the named table of the database at `path` into two parallel lists,
// one per column, in row order. Non-zero when loaded. A list the loader set
// must be released with list2_delete, also when the load failed.
int lo_load_list2_all(const char* path, const char* tableName, OvList2** first, OvList2** second);

// Number of items.
int list2_length(OvList2* list);
// Text of the item at the 0-based index; null for an absent cell or an
// index out of range. `aux` receives an item flag the module does not use.
const char* list2_get_item(OvList2* list, int index, int& aux);
void list2_delete(OvList2* list);

#endif  // TARNIX_HOST_UTOB32_H
