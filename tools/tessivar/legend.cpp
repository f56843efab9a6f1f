/*
 * Forwards each call to the tessivar_host function of the same name, handing over the source's
 * calibration in place of the whole source. The qualified names say which of the two namesakes is
 * meant. A source without a calibration passes its empty optional on.
 */
#include "legend.h"

#include "tessivar_host/annotate.h"

namespace tool {

using namespace tessivar_host;

// The host's report legend, with the source's calibration.
std::string unit_text(const Source& src, double raw, TemperatureUnit unit) {
    return tessivar_host::unit_text(src.calibration, raw, unit);
}

std::vector<LegendTick> report_ticks(const Renderer& r, const std::vector<uint8_t>& lut, const Source& src,
                                     TemperatureUnit unit) {
    return tessivar_host::report_ticks(r, lut, src.calibration, unit);
}

std::vector<std::string> report_footer(const RawFrame& f, const Renderer& r, const Source& src, TemperatureUnit unit) {
    return tessivar_host::report_footer(f, r, src.calibration, unit);
}

}  // namespace tool
