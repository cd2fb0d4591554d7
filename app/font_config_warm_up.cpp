#include "app/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

CFontConfigWarmUp::CFontConfigWarmUp() : reader([]() { FcInit(); }) {}

CFontConfigWarmUp::~CFontConfigWarmUp() {
    Wait();
}

void CFontConfigWarmUp::Wait() {
    if (reader.joinable()) reader.join();
}
