#include "app/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

// A thread that cannot be made leaves the read to the toolkit, as before.
CFontConfigWarmUp::CFontConfigWarmUp() {
    try {
        reader = std::thread([]() { FcInit(); });
    } catch (const std::system_error&) {
    }
}

CFontConfigWarmUp::~CFontConfigWarmUp() {
    Wait();
}

void CFontConfigWarmUp::Wait() {
    if (reader.joinable()) reader.join();
}
