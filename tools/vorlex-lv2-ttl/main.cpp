// SPDX-License-Identifier: MIT
// Writes the LV2 bundle's Turtle files: the ports from the parameter
// description, the defaults and presets from the effect's programs (loaded
// through the adapter core), so every fact keeps its one place.
//
//   vorlex-lv2-ttl <bundle dir> <binary file name>
#include "editions/adapter/effect_host.h"
#include "editions/adapter/host_values.h"
#include "editions/lv2/vorlex_lv2.h"
#include "parameters/vorlex_param_description.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The effect's entry point is linked into this tool and handed to EffectHost below, so no plugin
// library has to be found or loaded at run time. C linkage keeps the symbol's name unmangled.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

using vorlex::adapter::EffectHost;
using namespace vorlex::lv2;

namespace {

// Makes a Turtle string literal by putting a backslash before each quote and backslash, so a"b
// becomes "a\"b". Other characters pass through unchanged, so the text must fit on one line.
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
    // Tries growing precision until the text parses back to v. 0.1f stops at six digits, while a
    // third needs eight and gives 0.33333334. Nine significant digits are enough for any finite
    // float, so the last try is exact even when no earlier one was.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            break;
        }
    }
    std::string s = buf;
    // Turtle decimals need a point, doubles an exponent with a mantissa point.
    if (s.find_first_of(".eEn") == std::string::npos) {
        // %g drops trailing zeros and the point, so 12 arrives as "12" and leaves as "12.0". The n
        // in the search set keeps "inf" and "nan" from getting a suffix.
        s += ".0";
    } else if (s.find_first_of("eE") != std::string::npos && s.find('.') == std::string::npos) {
        // Turns "1e-05" into "1.0e-05". The exponent alone already marks the number as a double,
        // so only the mantissa needs the point.
        s.insert(s.find_first_of("eE"), ".0");
    }
    return s;
}

// Replaces the file as a whole, in binary mode so that line ends stay as written. A failed open
// needs no check of its own: the stream stays in its failed state, the write does nothing and the
// test after close reports it.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails only at that point, such
    // as on a full disk, is still noticed.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vorlex-lv2-ttl: cannot write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

// Prefixes hold only within one Turtle document, so this block is put at the head of each of the
// three files.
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

// The port properties of a parameter's kind.
std::vector<const char*> portProperties(const VorlexParamDescription& d) {
    // The terms returned are written unquoted, so each must use a prefix from kPrefixes. A linear
    // parameter has no special property and gets the empty list.
    switch (d.kind) {
    case kKindSwitch:
        return {"lv2:toggled"};
    case kKindChoice:
        return {"lv2:integer", "lv2:enumeration"};
    case kKindCount:
        return {"lv2:integer"};
    case kKindLogarithmic:
        return {"pprops:logarithmic"};
    case kKindLinear:
        break;
    }
    return {};
}

void writeUnit(std::ostream& ttl, const VorlexUnitDescription& u) {
    // A standard term wins over a described unit, and with neither nothing is written. Both forms
    // begin with " ;" because they continue the port's open list of properties, so this must be
    // called before the port's closing bracket.
    if (u.lv2Term) {
        ttl << " ;\n        units:unit " << u.lv2Term;
    } else if (u.lv2Name) {
        // Described in place: hosts know no such URI, but read its symbol and format.
        ttl << " ;\n        units:unit [\n            a units:Unit ;\n            rdfs:label "
            << quoted(u.lv2Name) << " ;\n            units:symbol " << quoted(u.label)
            << " ;\n            units:render " << quoted(u.lv2Render) << "\n        ]";
    }
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, any later failure with 1, so a build script can tell them apart.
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
    // The text below has two audio inputs and two outputs written in, and its loops run over
    // kNumControls. An effect with another layout would get ports that do not fit it, so it is
    // turned away before anything is generated.
    if (host->numParams() != static_cast<int32_t>(kNumControls) || host->numInputs() != 2 ||
        host->numOutputs() != 2) {
        std::fprintf(stderr, "vorlex-lv2-ttl: the effect's layout does not match the ports\n");
        return 1;
    }
    // Defaults: the values the effect starts with (its first program), on the host scale.
    host->setProgram(0);
    // Read now, while program 0 is selected: the preset loop further down switches programs and
    // leaves the effect on the last one.
    std::vector<float> defaults(kNumControls);
    for (uint32_t i = 0; i < kNumControls; ++i) {
        const auto id = static_cast<int32_t>(i);
        // getParameter gives the value on the VST scale, and the conversion stores it in defaults
        // on the scale that the port's minimum and maximum use. A failure ends the run before any
        // file is touched.
        if (!vorlex::adapter::hostValueFromVst(*host, id, host->getParameter(id), defaults[i])) {
            std::fprintf(stderr, "vorlex-lv2-ttl: the effect does not convert parameter %u\n", i);
            return 1;
        }
    }

    const std::string plugin = std::string("<") + kPluginUri + ">";
    const std::string uiUri = std::string("<") + kUiUri + ">";

    std::ostringstream manifest;
    manifest << kPrefixes;
    manifest << plugin << "\n    a lv2:Plugin ;\n    lv2:binary <" << binary
             << "> ;\n    rdfs:seeAlso <vorlex.ttl> .\n\n";
    manifest << uiUri << "\n    a ui:X11UI ;\n    ui:binary <" << binary
             << "> ;\n    rdfs:seeAlso <vorlex.ttl> .\n\n";
    // The manifest only announces the presets. Hosts read it first and follow rdfs:seeAlso to
    // presets.ttl for the values.
    for (int32_t p = 0; p < host->numPrograms(); ++p) {
        char uri[128];
        // The number is one-based and padded to two digits, so program 0 ends in 01 and program 9
        // in 10. The preset loop below must build the same URI, or the entry here and the preset's
        // body would describe different things.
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
    ttl << plugin << "\n    a lv2:Plugin, lv2:DelayPlugin, doap:Project ;\n    doap:name "
        << quoted(host->effectName()) << " ;\n    doap:maintainer [\n        foaf:name "
        << quoted(host->vendorName()) << "\n    ] ;\n";
    // Integer division picks single decimal digits, so each number written stays within 0 to 9.
    // LV2 has only a minor and a micro version, so the leading digit of 1620 does not appear.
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
    // All ports form one comma-separated list under lv2:port, and only this first entry goes
    // without a comma. The row number is also the port index, so reordering the table would
    // renumber the audio ports.
    for (uint32_t i = 0; i < 4; ++i) {
        ttl << (i ? " , " : " ") << "[\n        a lv2:AudioPort, " << audio[i][2]
            << " ;\n        lv2:index " << i << " ;\n        lv2:symbol \"" << audio[i][0]
            << "\" ;\n        lv2:name \"" << audio[i][1] << "\"\n    ]";
    }
    // The leading comma continues the list the audio ports began. As the connection is optional, a
    // host may leave this port unconnected.
    ttl << " , [\n        a lv2:InputPort, atom:AtomPort ;\n        lv2:index " << kPortEvents
        << " ;\n        lv2:symbol \"events\" ;\n        lv2:name \"Events\" ;\n"
           "        atom:bufferType atom:Sequence ;\n"
           "        atom:supports midi:MidiEvent, time:Position ;\n"
           "        lv2:portProperty lv2:connectionOptional\n    ]";
    // Writes one control port, starting with a comma, so at least one port must come before it.
    // The argument is the parameter's index. The port's number comes from controlPort, not from a
    // running count, which lets the transport port stand between the two groups of controls. The
    // symbol is written unescaped because LV2 symbols hold only letters, digits and underscores.
    auto writeControl = [&](uint32_t i) {
        const VorlexParamDescription& d = kVorlexParams[i];
        ttl << " , [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index "
            << controlPort(i) << " ;\n        lv2:symbol \"" << d.symbol
            << "\" ;\n        lv2:name " << quoted(d.name) << " ;\n        lv2:default "
            << number(defaults[i]) << " ;\n        lv2:minimum " << number(hostMin(d))
            << " ;\n        lv2:maximum " << number(hostMax(d));
        const std::vector<const char*> props = portProperties(d);
        // The first property opens the predicate and the rest follow as a comma list. With no
        // properties nothing is written, since a predicate without an object would be invalid
        // Turtle.
        for (size_t k = 0; k < props.size(); ++k) {
            ttl << (k ? " , " : " ;\n        lv2:portProperty ") << props[k];
        }
        writeUnit(ttl, unitDescription(d.unit));
        // A choice's points are its indexes; a switch's, off and on.
        for (int k = 0; k < d.choices.count; ++k) {
            // The third item of a choice gets 2.0 whatever its natural value is. Other kinds that
            // have items write the natural value.
            ttl << (k ? " , " : " ;\n        lv2:scalePoint ") << "[\n            rdfs:label "
                << quoted(d.choices.items[k].label) << " ;\n            rdf:value "
                << number(d.kind == kKindChoice ? static_cast<float>(k)
                                                : d.choices.items[k].natural)
                << "\n        ]";
        }
        ttl << "\n    ]";
    };
    for (uint32_t i = 0; i < kNumOriginalControls; ++i) {
        writeControl(i);
    }
    // After the original controls, so that no earlier port moves. No MIDI here: hosts
    // send the transport to such a port even where they have no MIDI to send.
    // The control designation is here, not on the events input: Carla with two
    // MIDI inputs and the designated one among them reads no events at all.
    ttl << " , [\n        a lv2:InputPort, atom:AtomPort ;\n        lv2:index " << kPortTransport
        << " ;\n        lv2:symbol \"transport\" ;\n        lv2:name \"Transport\" ;\n"
           "        atom:bufferType atom:Sequence ;\n"
           "        atom:supports time:Position ;\n"
           "        lv2:designation lv2:control ;\n"
           "        lv2:portProperty lv2:connectionOptional\n    ]";
    // The appended parameters' controls, after every earlier port.
    for (uint32_t i = kNumOriginalControls; i < kNumControls; ++i) {
        writeControl(i);
    }
    // Ends the statement about the plugin that began with its URI. Everything written in between
    // has to leave it open.
    ttl << " .\n\n";
    // A host that lacks a required feature must not load the UI. Instance access hands the UI the
    // plugin's own instance, so the two have to run in the same process.
    ttl << uiUri
        << "\n    a ui:X11UI ;\n    lv2:requiredFeature ui:idleInterface, ui:parent, "
           "<http://lv2plug.in/ns/ext/instance-access> ;\n"
           "    lv2:optionalFeature ui:resize, ui:touch, opts:options ;\n"
           "    opts:supportedOption ui:scaleFactor ;\n"
           "    lv2:extensionData ui:idleInterface .\n";

    std::ostringstream presets;
    presets << kPrefixes;
    for (int32_t p = 0; p < host->numPrograms(); ++p) {
        // The program must be selected before its name and values are written, because
        // getParameter reads the current one. The defaults were copied earlier and do not change
        // with it.
        host->setProgram(p);
        char uri[128];
        // The URI counts from one, but the program number stored in the state below counts from
        // zero: the preset ending in 01 carries program 0.
        std::snprintf(uri, sizeof uri, "%s%02d", kPresetUriPrefix, p + 1);
        presets << "<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo " << plugin
                << " ;\n    rdfs:label " << quoted(host->programName(p)) << " ;\n    lv2:port";
        for (uint32_t i = 0; i < kNumControls; ++i) {
            float value = 0;
            vorlex::adapter::hostValueFromVst(*host, static_cast<int32_t>(i),
                                              host->getParameter(static_cast<int32_t>(i)), value);
            // Presets name ports by symbol instead of index, so controlSymbol(i) has to give the
            // same symbol as the control port in vorlex.ttl.
            presets << (i ? " , " : " ") << "[\n        lv2:symbol \"" << controlSymbol(i)
                    << "\" ;\n        pset:value " << number(value) << "\n    ]";
        }
        // Selecting the program brings its MIDI bindings and seed, as in a VST host.
        presets << " ;\n    state:state [\n        <" << kStateVersionUri << "> \"" << kStateVersion
                << "\"^^xsd:int ;\n        <" << kStateProgramUri << "> \"" << p
                << "\"^^xsd:int\n    ] .\n\n";
    }

    // Files are written only once all three texts are complete in memory, so an error while
    // generating leaves the bundle as it was. The first failed write skips the rest, and files
    // already written stay in place. The bundle directory must exist, as opening a file does not
    // create it.
    if (!writeFile(dir + "/manifest.ttl", manifest.str()) ||
        !writeFile(dir + "/vorlex.ttl", ttl.str()) ||
        !writeFile(dir + "/presets.ttl", presets.str())) {
        return 1;
    }
    return 0;
}
