// A module with the shipped cascade archive embedded as resource 12000 "CERT".
#include <zyta/cascade/cascade_archive.h>
#include <zyta/export.h>

namespace zc = zyta::cascade;

// Runs the load step on this module's archive; returns the cascades read and writes the
// first cascade's stage count.
ZYTA_EXPORT int test_module_load(int face, int* first_stages) {
    zc::CHaarLike model;
    int n = face ? zc::load_cascades_from_module(model, zc::this_module(), 12000,
                                                 zc::kFaceCascadeEntries)
                 : zc::load_cascades_from_module(model, zc::this_module(), 12000,
                                                 zc::kHandCascadeEntries);
    *first_stages = model.cascade_count() > 0 ? int(model.cascade(0).stages.size()) : 0;
    return n;
}
