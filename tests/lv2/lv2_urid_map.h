// SPDX-License-Identifier: MIT
// The URID map a test host offers: ids are positions in a list, known URIs first.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

struct UridMap {
    UridMap() = default;
    // Fixed ids for these URIs, whatever order the plug-in maps them in.
    explicit UridMap(std::vector<std::string> known) : uris(std::move(known)) {}
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto* self = static_cast<UridMap*>(h);
                         for (size_t i = 0; i < self->uris.size(); ++i) {
                             if (self->uris[i] == uri) {
                                 return static_cast<LV2_URID>(i + 1);
                             }
                         }
                         self->uris.emplace_back(uri);
                         return static_cast<LV2_URID>(self->uris.size());
                     }};
    LV2_URID_Unmap unmap{this, [](LV2_URID_Unmap_Handle h, LV2_URID urid) -> const char* {
                             auto* self = static_cast<UridMap*>(h);
                             return urid >= 1 && urid <= self->uris.size()
                                        ? self->uris[urid - 1].c_str()
                                        : nullptr;
                         }};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_URID id(const char* uri) { return map.map(map.handle, uri); }
};
