// Owned strings and string sets, the two heap-backed value types of filter
// records. Plain malloc/free so records stay C-shaped and copyable field by
// field.
#include <cstdlib>
#include <cstring>

#include "lf_filter_parser.h"

int vt_string_init(char** s) {
    *s = nullptr;
    return 0;
}

// The copy is made before the old string is freed. Running out of memory thus leaves *s unchanged,
// and text may be *s itself. A null text clears the string.
int vt_string_assign(char** s, const char* text) {
    char* copy = nullptr;
    if (text != nullptr) {
        copy = strdup(text);
        if (copy == nullptr) return -1;
    }
    free(*s);
    *s = copy;
    return 0;
}

int vt_string_copy(char** dst, const char* const* src) {
    return vt_string_assign(dst, *src);
}

// Resetting to null makes a second destroy, or a later assign, harmless.
void vt_string_destroy(char** s) {
    free(*s);
    *s = nullptr;
}

int vt_string_set_init(value_type_string_set* set, uint32_t n) {
    if (n == 0) n = 4;
    set->items = static_cast<char**>(calloc(n, sizeof(char*)));
    set->count = 0;
    // On failure the set is left empty with capacity 0, a state that insert and destroy both
    // accept.
    set->capacity = set->items != nullptr ? n : 0;
    return set->items != nullptr ? 0 : -1;
}

int vt_string_set_insert(value_type_string_set* set, const char* text) {
    if (set->count == set->capacity) {
        // A destroyed set (capacity 0) still accepts items.
        uint32_t capacity = set->capacity == 0 ? 4 : set->capacity * 2;
        // Doubling 2147483648 wraps to 0 in 32 bits; the set is then full for good.
        if (capacity <= set->capacity) return -1;
        char** items = static_cast<char**>(realloc(set->items, capacity * sizeof(char*)));
        // A failed realloc keeps the old block, so the set still owns its items.
        if (items == nullptr) return -1;
        set->items = items;
        set->capacity = capacity;
    }
    char* copy = strdup(text);
    if (copy == nullptr) return -1;
    set->items[set->count++] = copy;
    return 0;
}

int vt_string_set_remove(value_type_string_set* set, const char* text) {
    for (uint32_t i = 0; i < set->count; ++i) {
        if (strcmp(set->items[i], text) == 0) {
            free(set->items[i]);
            // The last item fills the gap: removing "a" from a, b, c leaves c, b.
            set->items[i] = set->items[set->count - 1];
            set->items[set->count - 1] = nullptr;
            --set->count;
            return 0;
        }
    }
    return 0;
}

void vt_string_set_destroy(value_type_string_set* set) {
    for (uint32_t i = 0; i < set->count; ++i) free(set->items[i]);
    free(set->items);
    set->items = nullptr;
    set->count = 0;
    set->capacity = 0;
}

int vt_string_set_copy(value_type_string_set* dst, const value_type_string_set* src) {
    // Without this, destroying dst would free the very items about to be copied.
    if (dst == src) return 0;
    vt_string_set_destroy(dst);
    // Reserves room for every item up front, so the inserts below never need to grow the array.
    if (vt_string_set_init(dst, src->count) != 0) return -1;
    for (uint32_t i = 0; i < src->count; ++i) {
        if (vt_string_set_insert(dst, src->items[i]) != 0) {
            // A failed copy leaves dst empty, not half filled; its former items are gone already.
            vt_string_set_destroy(dst);
            return -1;
        }
    }
    return 0;
}
