// A module with its own resource 4711 "TEST" (this source file's bytes).
#include <zyta/export.h>
#include <zyta/resources.h>

ZYTA_EXPORT std::size_t test_module_resource_size() {
    return zyta::platform::find_module_resource(4711, "TEST").size();
}
