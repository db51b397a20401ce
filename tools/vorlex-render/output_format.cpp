// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/output_format.h"

#include "tools/vorlex-render/quiet_stderr.h"
#include "tools/vorlex-render/words.h"

#include <algorithm>
#include <cctype>
#include <sndfile.h>

namespace vorlex::render {
namespace {

// Settles the libsndfile format of the output before anything is rendered, or says why it cannot
// be written. chooseOutputFormat() takes a row of the kFormats table from --format, the path's
// extension or the WAV default, then replaces the row's subtype when --bits, --float or the
// input's own samples call for it. The result is tried twice, first with sf_format_check and then
// by opening a writer on a NullFile, whose callbacks keep just a position and a length. A result
// of 0 means failure, and the error text is set only then.
struct NamedFormat {
    const char* name;
    int major;
    int defaultSubtype; // for a float source, or when the input's samples do not fit
};

// Lossless containers keep float samples by default, so that nothing clips.
constexpr NamedFormat kFormats[] = {
    {"wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT},   {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},  {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},   {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT}, {"aif", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
    {"w64", SF_FORMAT_W64, SF_FORMAT_FLOAT},   {"rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT},
    {"caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT},   {"au", SF_FORMAT_AU, SF_FORMAT_FLOAT},
};

// std::tolower is undefined for negative values other than EOF, so each char goes through unsigned
// char first.
std::string lowered(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The typed name is lowered but the table is not, so names in kFormats must stay lower case. Null
// means no such name.
const NamedFormat* findFormat(const std::string& name) {
    const std::string want = lowered(name);
    for (const NamedFormat& f : kFormats) {
        if (want == f.name) {
            return &f;
        }
    }
    return nullptr;
}

// Plain sample types may carry over from one container to another; other subtypes are kept only
// between files of the same kind.
bool isPcmOrFloat(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

bool isLossy(int subtype) {
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

bool checks(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

// A writer opened on nothing: libsndfile refuses here what it would refuse on the real
// file (Opus at 44.1 kHz, say), before anything is rendered.
struct NullFile {
    sf_count_t length = 0, at = 0;
};
sf_count_t nullLength(void* user) {
    return static_cast<NullFile*>(user)->length;
}
sf_count_t nullSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<NullFile*>(user);
    f->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : f->length + offset;
    return f->at;
}
sf_count_t nullRead(void*, sf_count_t, void*) {
    return 0;
}
// The full count is returned because a short one would read as a write error. The length only
// grows: after 100 bytes, a seek to 0 and 4 more, at is 4 and length still 100, as with a real
// file whose header is rewritten.
sf_count_t nullWrite(const void*, sf_count_t count, void* user) {
    auto* f = static_cast<NullFile*>(user);
    f->at += count;
    f->length = std::max(f->length, f->at);
    return count;
}
sf_count_t nullTell(void* user) {
    return static_cast<NullFile*>(user)->at;
}

bool opensForWriting(int format, int channels, int sampleRate, std::string& reason) {
    SF_VIRTUAL_IO io{nullLength, nullSeek, nullRead, nullWrite, nullTell};
    // Must outlive the handle, since sf_close may still write through the callbacks to finish the
    // header.
    NullFile sink;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    QuietStderr quiet;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!f) {
        // With no handle to ask, sf_strerror(nullptr) gives the error of the failed open. Its
        // 8-character prefix is cut so that the reason can follow a colon in the caller's message.
        reason = sf_strerror(nullptr);
        if (reason.rfind("Error : ", 0) == 0) {
            reason.erase(0, 8);
        }
        return false;
    }
    sf_close(f);
    return true;
}

std::string formatList() {
    std::string list;
    for (const NamedFormat& f : kFormats) {
        list += (list.empty() ? "" : ", ") + std::string(f.name);
    }
    return list;
}

} // namespace

const std::vector<std::string>& formatNames() {
    // Built on the first call and then shared, so the reference stays valid for callers to keep.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const NamedFormat& f : kFormats) {
            out.emplace_back(f.name);
        }
        return out;
    }();
    return names;
}

std::string extensionOf(const std::string& path) {
    // The directory goes first, so that a dot in it does not count: "a.b/take" has no extension.
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // ".wav" and "take." both give "", while "take.1.flac" gives "flac".
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size()) {
        return "";
    }
    return base.substr(dot + 1);
}

bool writesToPipe(int format) {
    // The mask drops the subtype, so a full format can be passed in. WAVEX, which float WAVs use,
    // takes the default case like WAV.
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_AU:
    case SF_FORMAT_RAW:
        return true;
    default:
        return false;
    }
}

int chooseOutputFormat(const std::string& path, const FormatChoice& choice, int inputFormat,
                       int channels, int sampleRate, std::string& error) {
    const NamedFormat* named = nullptr;
    if (!choice.format.empty()) {
        named = findFormat(choice.format);
        if (!named) {
            error = "--format: unknown format '" + choice.format + "'" +
                    suggestionText(choice.format, formatNames()) + "; known: " + formatList();
            return 0;
        }
    } else {
        const std::string ext = path == "-" ? "" : extensionOf(path);
        // No extension (a device such as /dev/null, standard output): WAV.
        named = ext.empty() ? &kFormats[0] : findFormat(ext);
        if (!named) {
            error = "cannot write '" + path + "': no format is known for the extension '." + ext +
                    "'" + suggestionText(ext, formatNames()) + "; give --format (" + formatList() +
                    ")";
            return 0;
        }
    }
    const int major = named->major;
    const std::string what = std::string("'") + named->name + "'";
    int subtype = named->defaultSubtype;
    if (choice.bits != 0 && choice.floatSamples) {
        error = "--bits and --float both choose the samples; give one";
        return 0;
    }
    if (choice.bits != 0 || choice.floatSamples) {
        if (isLossy(named->defaultSubtype)) {
            error = std::string(choice.floatSamples ? "--float" : "--bits") +
                    " does not apply to " + what + ", which is compressed with loss";
            return 0;
        }
        // bits is 0 when --float was given, which leads to the default case.
        switch (choice.bits) {
        case 8:
            // WAV's 8-bit samples are unsigned.
            subtype = (major == SF_FORMAT_WAV || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64)
                          ? SF_FORMAT_PCM_U8
                          : SF_FORMAT_PCM_S8;
            break;
        case 16:
            subtype = SF_FORMAT_PCM_16;
            break;
        case 24:
            subtype = SF_FORMAT_PCM_24;
            break;
        case 32:
            subtype = SF_FORMAT_PCM_32;
            break;
        default:
            subtype = SF_FORMAT_FLOAT;
            break;
        }
    } else if (inputFormat != 0) {
        // The input's samples, where the output's format holds them.
        const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
        const int inputMajor = inputFormat & SF_FORMAT_TYPEMASK;
        // libsndfile reports a WAV with the extensible header as WAVEX, a major type of its own,
        // so it is matched with WAV by hand.
        const bool sameKind =
            inputMajor == major || (inputMajor == SF_FORMAT_WAVEX && major == SF_FORMAT_WAV);
        if ((sameKind && !isLossy(named->defaultSubtype)) ||
            (isPcmOrFloat(inputSubtype) && !isLossy(named->defaultSubtype))) {
            // A subtype the container lacks leaves the default in place: 24-bit FLAC input stays
            // 24-bit in "wav", but float WAV input fails this check for "flac" and gets PCM_24.
            if (checks(major | inputSubtype, channels, sampleRate)) {
                subtype = inputSubtype;
            }
        }
    }
    int format = major | subtype;
    // Float WAVs carry the extensible header, which readers expect for anything but PCM.
    if (major == SF_FORMAT_WAV && (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE)) {
        format = SF_FORMAT_WAVEX | subtype;
    }
    std::string reason;
    // When the first check fails nothing is opened and reason stays empty, so the message ends in
    // "here" instead of libsndfile's text.
    if (!checks(format, channels, sampleRate) ||
        !opensForWriting(format, channels, sampleRate, reason)) {
        error = "cannot write " + what + " with " + std::to_string(channels) + " channels at " +
                std::to_string(sampleRate) + " Hz" +
                (choice.bits ? " and " + std::to_string(choice.bits) + " bits" : std::string()) +
                (reason.empty() ? std::string(" here") : ": " + reason);
        return 0;
    }
    return format;
}

} // namespace vorlex::render
