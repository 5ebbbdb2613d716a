#include "backend/v4l2/v4l2_backend.h"

namespace kovadi {
namespace {

class V4l2Backend final : public DeviceBackend {
public:
    int list(std::vector<ListedDevice>& out) override {
        out.clear();
        return 0;
    }
    std::unique_ptr<CaptureDevice> bind(const ListedDevice&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<DeviceBackend> make_v4l2_backend() { return std::make_unique<V4l2Backend>(); }

}  // namespace kovadi
