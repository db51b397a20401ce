// Writes the LV2 bundle's Turtle files from what the effect answers: it loads
// the effect through the adapter core and asks it for names, ranges, value
// texts and its programs, so the parameter facts live in one place.
//
//   vorlex-lv2-ttl <bundle dir> <binary file name>
#include "effect/vorlex.h"
#include "parameters/vorlex_parameter_manager.h"
#include "platform/adapter/effect_host.h"
#include "platform/lv2/vorlex_lv2.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

using vorlex::adapter::EffectHost;
using namespace vorlex::lv2;

namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Shortest text that reads back as the same float.
std::string number(float v) {
    char buf[64];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            break;
        }
    }
    std::string s = buf;
    // Turtle decimals need a point, doubles an exponent with a mantissa point.
    if (s.find_first_of(".eEn") == std::string::npos) {
        s += ".0";
    } else if (s.find_first_of("eE") != std::string::npos && s.find('.') == std::string::npos) {
        s.insert(s.find_first_of("eE"), ".0");
    }
    return s;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.front() == ' ') {
        s.erase(s.begin());
    }
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "vorlex-lv2-ttl: cannot write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

const char* kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                        "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                        "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                        "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                        "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

struct Control {
    std::string name, label;
    hv_paramTypes type;
    float minimum, maximum;
    std::vector<std::pair<float, std::string>> points; // enumeration values and texts
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorlex-lv2-ttl <bundle dir> <binary file name>\n");
        return 2;
    }
    const std::string dir = argv[1], binary = argv[2];
    std::string error;
    vorlex::adapter::HostConfig config;
    auto host = EffectHost::create(&VSTPluginMain, config, &error);
    if (!host) {
        std::fprintf(stderr, "vorlex-lv2-ttl: %s\n", error.c_str());
        return 1;
    }
    if (host->numParams() != static_cast<int32_t>(kNumControls) || host->numInputs() != 2 ||
        host->numOutputs() != 2) {
        std::fprintf(stderr, "vorlex-lv2-ttl: the effect's layout does not match the ports\n");
        return 1;
    }
    // Long names and value kinds come from the effect's own parameter table.
    auto* effect = static_cast<Vorlex*>(static_cast<AudioEffect*>(host->effect()->object));
    VorlexParameterManager* params = effect->getParameterManager();

    std::vector<Control> controls(kNumControls);
    for (uint32_t i = 0; i < kNumControls; ++i) {
        Control& c = controls[i];
        const auto id = static_cast<int32_t>(i);
        c.name = params->getName(id);
        c.type = params->getType(id);
        c.label = trimmed(host->paramLabel(id));
        if (!host->naturalFromVst(id, 0.0f, c.minimum) ||
            !host->naturalFromVst(id, 1.0f, c.maximum)) {
            std::fprintf(stderr, "vorlex-lv2-ttl: the effect does not convert parameter %u\n", i);
            return 1;
        }
    }
    // Choices: every position of a stepped value, labelled with the effect's text.
    host->setParameter(1, 0.0f); // lengths as the plain (not triplet) table names them
    const int32_t kLoopLength = 0;
    for (uint32_t i = 0; i < kNumControls; ++i) {
        Control& c = controls[i];
        int positions = 0;
        if (static_cast<int32_t>(i) == kLoopLength) {
            positions = 15;
        } else if (c.type == kParamTypeInteger && c.maximum - c.minimum <= 2) {
            positions = static_cast<int>(std::lround(c.maximum - c.minimum)) + 1;
        }
        const float saved = host->getParameter(static_cast<int32_t>(i));
        for (int k = 0; k < positions; ++k) {
            const float natural =
                positions == 15 ? static_cast<float>(k) / 14.0f : c.minimum + static_cast<float>(k);
            float vst = 0;
            host->vstFromNatural(static_cast<int32_t>(i), natural, vst);
            host->setParameter(static_cast<int32_t>(i), vst);
            c.points.push_back({natural, trimmed(host->paramDisplay(static_cast<int32_t>(i)))});
        }
        host->setParameter(static_cast<int32_t>(i), saved);
    }
    // Defaults: the values the effect starts with (its first program).
    host->setProgram(0);
    std::vector<float> defaults(kNumControls);
    for (uint32_t i = 0; i < kNumControls; ++i) {
        host->naturalFromVst(static_cast<int32_t>(i), host->getParameter(static_cast<int32_t>(i)),
                             defaults[i]);
    }

    const std::string plugin = std::string("<") + kPluginUri + ">";
    const std::string uiUri = std::string("<") + kUiUri + ">";

    std::ostringstream manifest;
    manifest << kPrefixes;
    manifest << plugin << "\n    a lv2:Plugin ;\n    lv2:binary <" << binary
             << "> ;\n    rdfs:seeAlso <vorlex.ttl> .\n\n";
    manifest << uiUri << "\n    a ui:X11UI ;\n    ui:binary <" << binary
             << "> ;\n    rdfs:seeAlso <vorlex.ttl> .\n\n";
    for (int32_t p = 0; p < host->numPrograms(); ++p) {
        char uri[128];
        std::snprintf(uri, sizeof uri, "%s%02d", kPresetUriPrefix, p + 1);
        manifest << "<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo " << plugin
                 << " ;\n    rdfs:label " << quoted(host->programName(p))
                 << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    }

    std::ostringstream ttl;
    ttl << kPrefixes;
    // The state's keys, described so that validators know them.
    const char* keys[][3] = {
        {kStateBankUri, "bank", "atom:Chunk"},
        {kStateProgramUri, "program", "xsd:int"},
        {kStateVersionUri, "state version", "xsd:int"},
        {kStateChecksumUri, "bank checksum", "xsd:int"},
    };
    for (auto& k : keys) {
        ttl << "<" << k[0] << ">\n    a rdf:Property ;\n    rdfs:label " << quoted(k[1])
            << " ;\n    rdfs:range " << k[2] << " .\n\n";
    }
    ttl << "<" << kPluginUri << "#dbPerRepeat>\n    a units:Unit ;\n    rdfs:label "
        << quoted("decibels per repeat")
        << " ;\n    units:symbol \"dB/REP\" ;\n    units:render \"%f dB/REP\" .\n\n";
    ttl << plugin << "\n    a lv2:Plugin, lv2:DelayPlugin, doap:Project ;\n    doap:name "
        << quoted(host->effectName()) << " ;\n    doap:maintainer [\n        foaf:name "
        << quoted(host->vendorName()) << "\n    ] ;\n";
    const int32_t version = static_cast<int32_t>(host->dispatch(effGetVendorVersion));
    // 1620 is 1.6.2.0: minor 6, micro 2.
    ttl << "    lv2:minorVersion " << (version / 100) % 10 << " ;\n    lv2:microVersion "
        << (version / 10) % 10 << " ;\n";
    // Without urid:map (lv2apply) the audio still passes; events and state need it.
    ttl << "    lv2:optionalFeature urid:map, lv2:hardRTCapable, opts:options ;\n"
           "    opts:supportedOption <http://lv2plug.in/ns/ext/buf-size#maxBlockLength> ;\n"
           "    lv2:extensionData state:interface ;\n"
        << "    ui:ui " << uiUri << " ;\n";
    const char* audio[4][3] = {{"in_l", "Left In", "lv2:InputPort"},
                               {"in_r", "Right In", "lv2:InputPort"},
                               {"out_l", "Left Out", "lv2:OutputPort"},
                               {"out_r", "Right Out", "lv2:OutputPort"}};
    ttl << "    lv2:port";
    for (uint32_t i = 0; i < 4; ++i) {
        ttl << (i ? " , " : " ") << "[\n        a lv2:AudioPort, " << audio[i][2]
            << " ;\n        lv2:index " << i << " ;\n        lv2:symbol \"" << audio[i][0]
            << "\" ;\n        lv2:name \"" << audio[i][1] << "\"\n    ]";
    }
    ttl << " , [\n        a lv2:InputPort, atom:AtomPort ;\n        lv2:index " << kPortEvents
        << " ;\n        lv2:symbol \"events\" ;\n        lv2:name \"Events\" ;\n"
           "        atom:bufferType atom:Sequence ;\n"
           "        atom:supports midi:MidiEvent, time:Position ;\n"
           "        lv2:designation lv2:control ;\n"
           "        lv2:portProperty lv2:connectionOptional\n    ]";
    for (uint32_t i = 0; i < kNumControls; ++i) {
        const Control& c = controls[i];
        ttl << " , [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index "
            << kPortFirstControl + i << " ;\n        lv2:symbol \"" << kControlSymbols[i]
            << "\" ;\n        lv2:name " << quoted(c.name) << " ;\n        lv2:default "
            << number(defaults[i]) << " ;\n        lv2:minimum " << number(c.minimum)
            << " ;\n        lv2:maximum " << number(c.maximum);
        std::vector<std::string> props;
        if (c.type == kParamTypeOnOff) {
            props.push_back("lv2:toggled");
        }
        if (c.type == kParamTypeInteger) {
            props.push_back("lv2:integer");
        }
        if (!c.points.empty()) {
            props.push_back("lv2:enumeration");
        }
        if (c.type == kParamTypeExponential) {
            props.push_back("pprops:logarithmic");
        }
        for (size_t k = 0; k < props.size(); ++k) {
            ttl << (k ? " , " : " ;\n        lv2:portProperty ") << props[k];
        }
        if (c.label == "Hz") {
            ttl << " ;\n        units:unit units:hz";
        } else if (c.label == "dB") {
            ttl << " ;\n        units:unit units:db";
        } else if (c.label == "%") {
            ttl << " ;\n        units:unit units:pc";
        } else if (c.label == "dB/REP") {
            ttl << " ;\n        units:unit <" << kPluginUri << "#dbPerRepeat>";
        }
        for (size_t k = 0; k < c.points.size(); ++k) {
            ttl << (k ? " , " : " ;\n        lv2:scalePoint ") << "[\n            rdfs:label "
                << quoted(c.points[k].second) << " ;\n            rdf:value "
                << number(c.points[k].first) << "\n        ]";
        }
        ttl << "\n    ]";
    }
    // After the controls, so that no earlier port moves. No MIDI here: hosts
    // send the transport to such a port even where they have no MIDI to send.
    ttl << " , [\n        a lv2:InputPort, atom:AtomPort ;\n        lv2:index " << kPortTransport
        << " ;\n        lv2:symbol \"transport\" ;\n        lv2:name \"Transport\" ;\n"
           "        atom:bufferType atom:Sequence ;\n"
           "        atom:supports time:Position ;\n"
           "        lv2:portProperty lv2:connectionOptional\n    ]";
    ttl << " .\n\n";
    ttl << uiUri
        << "\n    a ui:X11UI ;\n    lv2:requiredFeature ui:idleInterface, ui:parent, "
           "<http://lv2plug.in/ns/ext/instance-access> ;\n"
           "    lv2:optionalFeature ui:resize, ui:touch, opts:options ;\n"
           "    opts:supportedOption ui:scaleFactor ;\n"
           "    lv2:extensionData ui:idleInterface .\n";

    std::ostringstream presets;
    presets << kPrefixes;
    for (int32_t p = 0; p < host->numPrograms(); ++p) {
        host->setProgram(p);
        char uri[128];
        std::snprintf(uri, sizeof uri, "%s%02d", kPresetUriPrefix, p + 1);
        presets << "<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo " << plugin
                << " ;\n    rdfs:label " << quoted(host->programName(p)) << " ;\n    lv2:port";
        for (uint32_t i = 0; i < kNumControls; ++i) {
            float natural = 0;
            host->naturalFromVst(static_cast<int32_t>(i),
                                 host->getParameter(static_cast<int32_t>(i)), natural);
            presets << (i ? " , " : " ") << "[\n        lv2:symbol \"" << kControlSymbols[i]
                    << "\" ;\n        pset:value " << number(natural) << "\n    ]";
        }
        // Selecting the program brings its MIDI bindings and seed, as in a VST host.
        presets << " ;\n    state:state [\n        <" << kStateVersionUri << "> \"" << kStateVersion
                << "\"^^xsd:int ;\n        <" << kStateProgramUri << "> \"" << p
                << "\"^^xsd:int\n    ] .\n\n";
    }

    if (!writeFile(dir + "/manifest.ttl", manifest.str()) ||
        !writeFile(dir + "/vorlex.ttl", ttl.str()) ||
        !writeFile(dir + "/presets.ttl", presets.str())) {
        return 1;
    }
    return 0;
}
