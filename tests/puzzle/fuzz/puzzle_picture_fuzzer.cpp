#include "fuzz_targets.h"

#include <QApplication>
#include <memory>

// The game's picture needs a Qt application: one for the whole run, on the offscreen platform.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Image plugins warn about every broken file: the fuzzer's output stays short.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    puzzle::fuzz::picture(data, size);
    return 0;
}
