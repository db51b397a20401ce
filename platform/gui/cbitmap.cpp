// SPDX-License-Identifier: MIT
#include "platform/gui/cbitmap.h"

#include "platform/gui/cdrawcontext.h"
#include "resources/resources.h"

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Largest image side accepted; guards allocation sizes against corrupt headers.
constexpr int64_t kMaxImageSide = 8192;

// A cursor over bytes the caller keeps alive. readBytes advances pos only after checking the
// remainder, so pos never exceeds size.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Cairo calls this for each piece of the PNG stream, with closure pointing at the ByteReader on
// decodePNG's stack. A request for more than is left fails as a whole and does not advance pos.
cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<ByteReader*>(closure);
    // Compared by subtraction, which cannot wrap while pos <= size; pos + length could.
    if (length > r->size - r->pos) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Gives a surface the caller must destroy, or null for anything that is not a decodable PNG, which
// lets decodeImage go on to try BMP.
cairo_surface_t* decodePNG(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes cover the signature (8), the first chunk's length (4) and type (4), and the width
    // and height (4 each), so the reads at 12, 16 and 20 stay inside the data.
    if (size < 24 || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        return nullptr;
    }
    // The header chunk comes first; its size is checked before the decoder allocates.
    auto be32 = [data](size_t at) {
        return (static_cast<uint32_t>(data[at]) << 24) |
               (static_cast<uint32_t>(data[at + 1]) << 16) |
               (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
    };
    if (std::memcmp(data + 12, "IHDR", 4) != 0) {
        return nullptr;
    }
    const uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) {
        return nullptr;
    }
    ByteReader reader{data, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // On failure cairo returns an error surface rather than null, so the status is what tells.
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// Builds the value byte by byte, so it depends neither on the host's byte order nor on alignment;
// the BMP fields read here start at offsets such as 10 and 14. The casts come before the shifts so
// that p[3] << 24 cannot run into an int's sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Uncompressed 24- and 32-bit BMP (BI_RGB; 32-bit taken as opaque), bottom-up or top-down.
cairo_surface_t* decodeBMP(const uint8_t* data, size_t size) {
    // 54 is the 14-byte file header plus the smallest accepted info header of 40, so every fixed
    // offset read below lies inside the data and size - 14 cannot wrap.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        return nullptr;
    }
    const uint32_t pixelOffset = le32(data + 10);
    const uint32_t headerSize = le32(data + 14);
    if (headerSize < 40 || headerSize > size - 14) {
        return nullptr;
    }
    const int32_t w = static_cast<int32_t>(le32(data + 18));
    const int32_t hRaw = static_cast<int32_t>(le32(data + 22));
    const uint16_t planes = le16(data + 26);
    const uint16_t bpp = le16(data + 28);
    const uint32_t compression = le32(data + 30);
    if (planes != 1 || (bpp != 24 && bpp != 32) || compression != 0) {
        return nullptr;
    }
    if (hRaw == std::numeric_limits<int32_t>::min()) {
        return nullptr;
    }
    // A negative height marks rows stored from the top down. The sign is dropped in 64 bits, and h
    // is the row count from here on.
    const bool topDown = hRaw < 0;
    const int64_t h = topDown ? -static_cast<int64_t>(hRaw) : hRaw;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        return nullptr;
    }
    const int64_t bytesPerPixel = bpp / 8;
    // Each row is padded to a multiple of 4 bytes: at 24 bits a width of 5 takes 15 bytes, and (15
    // + 3) / 4 * 4 gives 16.
    const int64_t stride = (w * bytesPerPixel + 3) / 4 * 4;
    // The offset is tested first so that size - pixelOffset cannot wrap. With both sides at most
    // 8192, stride * h stays far within 64 bits.
    if (pixelOffset > size || static_cast<int64_t>(size - pixelOffset) < stride * h) {
        return nullptr;
    }

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, static_cast<int>(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Cairo wants a flush before its pixels are accessed directly and mark_dirty after they are
    // changed.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (int64_t y = 0; y < h; ++y) {
        // In a bottom-up file the first stored row is the lowest: with h = 3, y = 0 reads stored
        // row 2 and y = 2 reads row 0.
        const uint8_t* src = data + pixelOffset + (topDown ? y : h - 1 - y) * stride;
        auto* row = reinterpret_cast<uint32_t*>(dst + y * dstStride);
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* p = src + x * bytesPerPixel;
            // The file holds blue, green, red; cairo wants alpha, red, green, blue from the high
            // byte down. Alpha is forced to 255, so the premultiplied and the plain colour are the
            // same, and the fourth byte of a 32-bit pixel is ignored.
            row[x] = 0xff000000u | (static_cast<uint32_t>(p[2]) << 16) |
                     (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Raised by decodeImage for each success. It is only a statistic and orders no other memory, hence
// the relaxed access.
std::atomic<long> gDecodes{0};

// The size an image's header gives, with the same checks its decoder makes before it
// allocates; false for anything the decoders refuse at that point.
bool headerSize(const uint8_t* data, size_t size, int& w, int& h) {
    static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!data) {
        return false;
    }
    // Data with a PNG signature is settled in this branch and never falls through to the BMP
    // tests. w and h are written only when the answer is true.
    if (size >= 24 && std::memcmp(data, kPNG, sizeof kPNG) == 0) {
        if (std::memcmp(data + 12, "IHDR", 4) != 0) {
            return false;
        }
        auto be32 = [data](size_t at) {
            return (static_cast<uint32_t>(data[at]) << 24) |
                   (static_cast<uint32_t>(data[at + 1]) << 16) |
                   (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
        };
        const uint32_t pw = be32(16), ph = be32(20);
        if (pw == 0 || ph == 0 || pw > kMaxImageSide || ph > kMaxImageSide) {
            return false;
        }
        w = static_cast<int>(pw);
        h = static_cast<int>(ph);
        return true;
    }
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const uint32_t pixelOffset = le32(data + 10);
    const uint32_t headerBytes = le32(data + 14);
    const int32_t bw = static_cast<int32_t>(le32(data + 18));
    const int32_t hRaw = static_cast<int32_t>(le32(data + 22));
    const uint16_t bpp = le16(data + 28);
    // These tests mirror decodeBMP and must change together with it: a bitmap set to decode on
    // first use takes its size from here, and would report itself loaded for data the decoder then
    // refuses.
    if (headerBytes < 40 || headerBytes > size - 14 || le16(data + 26) != 1 ||
        (bpp != 24 && bpp != 32) || le32(data + 30) != 0 ||
        hRaw == std::numeric_limits<int32_t>::min()) {
        return false;
    }
    const int64_t bh = hRaw < 0 ? -static_cast<int64_t>(hRaw) : hRaw;
    if (bw <= 0 || bh <= 0 || bw > kMaxImageSide || bh > kMaxImageSide) {
        return false;
    }
    const int64_t stride = (bw * static_cast<int64_t>(bpp / 8) + 3) / 4 * 4;
    if (pixelOffset > size || static_cast<int64_t>(size - pixelOffset) < stride * bh) {
        return false;
    }
    w = bw;
    h = static_cast<int>(bh);
    return true;
}

} // namespace

// Pads the id to five digits, so id 12 looks for "bmp00012.png" first. When no name works the
// bitmap stays unloaded, with only its id set.
CBitmap::CBitmap(long id, CBitmapDecode how) : resourceID(id) {
    // The longest name is "bmp", 20 characters for a 64-bit long, a dot, a 4-letter extension and
    // the NUL: 29 bytes.
    char name[48];
    // Try each extension in order; a file that is found but cannot be decoded gives way to
    // the next.
    static const char* const kExtensions[] = {"png", "bmp", "jpg", "pict"};
    for (const char* ext : kExtensions) {
        std::snprintf(name, sizeof name, "bmp%05ld.%s", id, ext);
        if (loadResource(name, how)) {
            return;
        }
    }
}

CBitmap::CBitmap(const char* name, CBitmapDecode how) {
    if (name) {
        loadResource(name, how);
    }
}

// Decodes at once and keeps no pointer to the bytes. Without a resource name no denser sets are
// looked up; addDensity can supply them.
CBitmap::CBitmap(const uint8_t* data, size_t size) {
    if (data) {
        decode(data, size);
    }
}

// Cairo clears a new image surface, which makes it transparent. A refused size or a failed
// allocation leaves width at 0, so isLoaded() is false.
CBitmap::CBitmap(CCoord w, CCoord h) {
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        return;
    }
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    store(1, s);
    width = w;
    height = h;
}

// No other thread may still be using the bitmap here, so a relaxed load is enough. Encoded bytes
// still waiting in pendingData belong to the resources and are not freed.
CBitmap::~CBitmap() {
    for (const ScaledCopy& c : scaledCopies) {
        cairo_surface_destroy(c.surface);
    }
    for (auto& set : sets) {
        if (cairo_surface_t* s = set.load(std::memory_order_relaxed)) {
            cairo_surface_destroy(s);
        }
    }
}

cairo_surface_t* CBitmap::scaledCopy(double scale, int deviceWidth, int deviceHeight,
                                     CCoord designWidth, CCoord designHeight) {
    // Held through the drawing too, so two threads asking for the same copy get one surface. The
    // draw below may take decodeMutex, so the order is copiesMutex first, then decodeMutex; code
    // that holds decodeMutex must not call in here.
    std::lock_guard<std::mutex> lock(copiesMutex);
    for (const ScaledCopy& c : scaledCopies) {
        // All five values form the key and the scale is compared exactly, so scales that differ in
        // the last bit get separate copies.
        if (c.scale == scale && c.deviceWidth == deviceWidth && c.deviceHeight == deviceHeight &&
            c.designWidth == designWidth && c.designHeight == designHeight) {
            // The pointer stays good when the vector grows, because the vector holds pointers to
            // the surfaces and not the surfaces themselves.
            return c.surface;
        }
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, deviceWidth, deviceHeight);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    {
        // The block ends the context's life before cr is destroyed.
        CDrawContext context(cr);
        draw(&context, CRect(0, 0, designWidth, designHeight), CPoint(0, 0));
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    scaledCopies.push_back(
        ScaledCopy{scale, deviceWidth, deviceHeight, designWidth, designHeight, s});
    return s;
}

long CBitmap::decodeCount() {
    return gDecodes.load(std::memory_order_relaxed);
}

// Returns false when the name is absent or its image is refused, which sends the id constructor on
// to its next extension.
bool CBitmap::loadResource(const char* name, CBitmapDecode how) {
    vorlex::ResourceData res;
    if (!vorlex::findResource(name, res)) {
        return false;
    }
    if (how == CBitmapDecode::kOnFirstUse) {
        int w = 0, h = 0;
        if (!headerSize(res.data, res.size, w, h)) {
            return false;
        }
        // Only the address is kept, so the bytes must outlive the wait; surfaceOf reads them on
        // the first draw or pixel read.
        pendingData[0] = res.data;
        pendingSize[0] = res.size;
        // Bit 1 stands for density 1 and bit 0 is unused. This runs only during construction,
        // before another thread can see the bitmap, so no ordering is needed.
        available.store(1u << 1, std::memory_order_relaxed);
        width = w;
        height = h;
    } else if (!decode(res.data, res.size)) {
        return false;
    }
    resourceName = name;
    // Must follow the size assignments above, since denser sets are measured against width and
    // height.
    findDensities(name, how);
    return true;
}

void CBitmap::findDensities(const char* name, CBitmapDecode how) {
    const std::string base(name);
    const size_t dot = base.rfind('.');
    const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    for (int d = 2; d <= kMaxDensity; ++d) {
        std::string denserName = stem;
        denserName.append("@").append(std::to_string(d)).append("x").append(ext);
        vorlex::ResourceData res;
        if (!vorlex::findResource(denserName.c_str(), res)) {
            continue;
        }
        if (how == CBitmapDecode::kNow) {
            // A refused set does not matter here: the result is dropped and the bitmap does
            // without that density.
            addDensity(d, res.data, res.size);
            continue;
        }
        int w = 0, h = 0;
        if (headerSize(res.data, res.size, w, h) && w == width * d && h == height * d) {
            pendingData[d - 1] = res.data;
            pendingSize[d - 1] = res.size;
            available.fetch_or(1u << d, std::memory_order_relaxed);
        }
    }
}

namespace {

// Each decoder checks its own signature, so the order of trying them does not affect the result.
// The caller owns the surface.
cairo_surface_t* decodeImage(const uint8_t* data, size_t size) {
    cairo_surface_t* s = decodePNG(data, size);
    if (!s) {
        s = decodeBMP(data, size);
    }
    if (s) {
        gDecodes.fetch_add(1, std::memory_order_relaxed);
    }
    return s;
}

} // namespace

// Takes ownership of s. A surface already held for this density is destroyed, so pointers obtained
// for it earlier end here.
void CBitmap::store(int density, cairo_surface_t* s) const {
    available.fetch_or(1u << density, std::memory_order_acq_rel);
    // The release half makes the finished pixels visible to a thread that acquires the pointer in
    // surfaceOf.
    cairo_surface_t* old = sets[density - 1].exchange(s, std::memory_order_acq_rel);
    if (old) {
        cairo_surface_destroy(old);
    }
}

// Nothing in the bitmap changes until the image has decoded and its size has passed, so a failure
// leaves it as it was.
bool CBitmap::decode(const uint8_t* data, size_t size) {
    cairo_surface_t* s = decodeImage(data, size);
    if (!s) {
        return false;
    }
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        cairo_surface_destroy(s);
        return false;
    }
    store(1, s);
    width = w;
    height = h;
    return true;
}

bool CBitmap::addDensity(int density, const uint8_t* data, size_t size) {
    // The 1x size must be known first because the dense image is checked against it: a 16 x 16
    // bitmap takes only 32 x 32 at density 2.
    if (!isLoaded() || density < 2 || density > kMaxDensity || !data) {
        return false;
    }
    // The decoder's side limit applies to the dense set too.
    cairo_surface_t* s = decodeImage(data, size);
    if (!s) {
        return false;
    }
    if (cairo_image_surface_get_width(s) != width * density ||
        cairo_image_surface_get_height(s) != height * density) {
        cairo_surface_destroy(s);
        return false;
    }
    // Keeps surfaceOf from decoding the same density meanwhile. With the waiting bytes cleared,
    // the set given here is the one that stays.
    std::lock_guard<std::mutex> lock(decodeMutex);
    pendingData[density - 1] = nullptr;
    store(density, s);
    return true;
}

// The range is tested before the shift, so an arbitrary density is harmless. True also for a set
// that still waits to be decoded.
bool CBitmap::hasDensity(int density) const {
    return density >= 1 && density <= kMaxDensity &&
           (available.load(std::memory_order_acquire) & (1u << density)) != 0;
}

// Looks at the pointer alone and, unlike surfaceOf, never starts a decode.
bool CBitmap::isDecoded(int density) const {
    return density >= 1 && density <= kMaxDensity &&
           sets[density - 1].load(std::memory_order_acquire) != nullptr;
}

cairo_surface_t* CBitmap::surfaceOf(int density) const {
    if (density < 1 || density > kMaxDensity) {
        return nullptr;
    }
    // The usual path once a set is decoded takes no lock; the acquire pairs with the release that
    // published the pointer.
    if (cairo_surface_t* s = sets[density - 1].load(std::memory_order_acquire)) {
        return s;
    }
    std::lock_guard<std::mutex> lock(decodeMutex);
    if (cairo_surface_t* s = sets[density - 1].load(std::memory_order_acquire)) {
        return s; // another thread decoded it meanwhile
    }
    const uint8_t* data = pendingData[density - 1];
    if (!data) {
        return nullptr;
    }
    pendingData[density - 1] = nullptr; // one try: pixels that fail to decode stay absent
    cairo_surface_t* s = decodeImage(data, pendingSize[density - 1]);
    // The header was only a promise, so the real pixels are measured as well. paint and
    // createKeyedSurface rely on a set being exactly density times the 1x size.
    if (s && (cairo_image_surface_get_width(s) != width * density ||
              cairo_image_surface_get_height(s) != height * density)) {
        cairo_surface_destroy(s);
        s = nullptr;
    }
    if (s) {
        // The slot is known to be null under the lock and the available bit is already set, so a
        // plain publishing store is enough.
        sets[density - 1].store(s, std::memory_order_release);
    } else {
        // With its bit gone, densityForScale passes over this set from the next draw on: after a
        // corrupt @2x, a draw at scale 2 uses the 3x set if there is one, else the 1x.
        available.fetch_and(~(1u << density), std::memory_order_acq_rel);
    }
    return s;
}

// Walks upwards, so the first set that is large enough is the smallest such. With sets 1 and 2,
// scale 1.5 gives 2, and scale 3 finds none large enough and gives 2 as the densest. With no set
// at all the answer is 1, for which surfaceOf gives null.
int CBitmap::densityForScale(double scale) const {
    int densest = 1;
    for (int d = 1; d <= kMaxDensity; ++d) {
        if (!hasDensity(d)) {
            continue;
        }
        densest = d;
        if (d >= scale) {
            return d;
        }
    }
    return densest;
}

bool CBitmap::paint(CDrawContext* context, bool keyed, const CRect& rect, const CPoint& offset,
                    double alpha) const {
    if (!context || !isLoaded() || rect.isEmpty() || alpha <= 0) {
        // Having nothing to draw counts as success, except for a keyed draw of a bitmap that is
        // not loaded.
        return !keyed || isLoaded();
    }
    cairo_t* cr = context->getCairo();
    if (!cr) {
        return false;
    }
    const double scale = context->getScale();
    const int density = densityForScale(scale);
    cairo_surface_t* source = surfaceOf(density);
    if (!source) {
        return !keyed; // pixels that did not decode draw nothing
    }
    cairo_surface_t* keyedSource = nullptr;
    if (keyed) {
        // Built afresh for each keyed draw and owned by this call, so each exit from here on must
        // destroy it.
        keyedSource = createKeyedSurface(source, density);
        if (!keyedSource) {
            return false;
        }
        source = keyedSource;
    }
    context->recordBitmapDraw(this, density);
    cairo_save(cr);
    // cairo_save does not cover the current path, so leftovers from earlier drawing are dropped
    // before they can widen the clip.
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
    cairo_pattern_t* pattern = nullptr;
    cairo_surface_t* part = nullptr;
    if (scale == density) {
        // Pixel for pixel: copied unfiltered, as at 1x.
        pattern = cairo_pattern_create_for_surface(source);
        cairo_matrix_t m;
        // A pattern matrix maps drawing coordinates to image pixels, hence the scale up and the
        // negative shift; the shift applies first. With rect.left 100, offset.h 32 and density 2,
        // x = 100 becomes (100 - 68) * 2 = 64, the dense column of 1x column 32.
        cairo_matrix_init_scale(&m, density, density);
        cairo_matrix_translate(&m, -static_cast<double>(rect.left - offset.h),
                               -static_cast<double>(rect.top - offset.v));
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        // Pixels outside the image stay untouched rather than repeating its edge.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
        cairo_set_source(cr, pattern);
    } else {
        // Filtered, from the drawn part of the image only, so that a neighbouring frame or glyph
        // of the same image never bleeds in; outside the image nothing is drawn.
        CRect src(offset.h, offset.v, offset.h + rect.width(), offset.v + rect.height());
        // Cut to the image: at width 64, an offset of 48 and a rect 32 wide leave columns 48 to
        // 64.
        src.bound(CRect(0, 0, width, height));
        if (src.isEmpty()) {
            // This exit has to undo the cairo_save and release the keyed image itself; pattern and
            // part do not exist yet.
            cairo_restore(cr);
            if (keyedSource) {
                cairo_surface_destroy(keyedSource);
            }
            return true;
        }
        // The part is its own surface, in the set's pixels, so the padding chosen below repeats
        // the part's own edge where the filter reaches past it.
        part = cairo_surface_create_for_rectangle(source, static_cast<double>(src.left * density),
                                                  static_cast<double>(src.top * density),
                                                  static_cast<double>(src.width() * density),
                                                  static_cast<double>(src.height() * density));
        // Moves the target by as much as the cut moved the source: with rect.left 10 and offset.h
        // -4, src.left becomes 0 and drawing starts at 10 + 4 = 14.
        const double x0 = static_cast<double>(rect.left + (src.left - offset.h));
        const double y0 = static_cast<double>(rect.top + (src.top - offset.v));
        cairo_new_path(cr);
        cairo_rectangle(cr, x0, y0, static_cast<double>(src.width()),
                        static_cast<double>(src.height()));
        // Narrows the first clip further, because padding would otherwise smear the edge pixels
        // over the rest of rect.
        cairo_clip(cr);
        pattern = cairo_pattern_create_for_surface(part);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, density, density);
        cairo_matrix_translate(&m, -x0, -y0);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
    }
    if (alpha >= 1.0) {
        cairo_paint(cr);
    } else {
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    if (part) {
        cairo_surface_destroy(part);
    }
    if (keyedSource) {
        cairo_surface_destroy(keyedSource);
    }
    return true;
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    paint(context, false, rect, offset, 1.0);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset,
                             unsigned char alpha) {
    paint(context, false, rect, offset, alpha / 255.0);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    // 255 / 255.0 is exactly 1, so paint takes its plain cairo_paint branch. The result is
    // dropped: a keyed image that cannot be built draws nothing.
    drawTransparentAlphaBlend(context, rect, offset, 255);
}

bool CBitmap::drawTransparentAlphaBlend(CDrawContext* context, const CRect& rect,
                                        const CPoint& offset, unsigned char alpha) {
    return paint(context, true, rect, offset, alpha / 255.0);
}

// Takes effect with the next keyed draw, as no keyed image is kept. Surfaces from scaledCopy are
// drawn unkeyed and do not depend on it.
void CBitmap::setTransparentColor(const CColor color) {
    transparentColor = color;
}

// Copies the source with matching pixels cleared; the source is left unchanged and the caller owns
// the result.
cairo_surface_t* CBitmap::createKeyedSurface(cairo_surface_t* source, int density) const {
    if (!source) {
        return nullptr;
    }
    // The loops below read the source by these sizes without bounds checks of their own, so it
    // must be exactly density times the 1x size.
    const int w = static_cast<int>(width) * density;
    const int h = static_cast<int>(height) * density;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    // The source is a decoded image, which nothing draws into (see getPixel).
    cairo_surface_flush(out);
    const unsigned char* src = cairo_image_surface_get_data(source);
    unsigned char* dst = cairo_image_surface_get_data(out);
    const int srcStride = cairo_image_surface_get_stride(source);
    const int dstStride = cairo_image_surface_get_stride(out);
    const cairo_format_t format = cairo_image_surface_get_format(source);
    for (int y = 0; y < h; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(dst + y * dstStride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = 0;
            if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
                p = reinterpret_cast<const uint32_t*>(src + y * srcStride)[x];
                if (format == CAIRO_FORMAT_RGB24) {
                    p |= 0xff000000u;
                }
            }
            const CColor c = imagePixel(source, x, y);
            // Compares the colour with its alpha divided out, so translucent pixels match as well:
            // premultiplied magenta at alpha 128 is (128, 0, 128) and comes back as (255, 0, 255).
            const bool key = c.alpha != 0 && c.red == transparentColor.red &&
                             c.green == transparentColor.green && c.blue == transparentColor.blue;
            d[x] = key ? 0u : p;
        }
    }
    cairo_surface_mark_dirty(out);
    return out;
}

CColor surfacePixel(cairo_surface_t* surface, CCoord x, CCoord y) {
    if (surface) {
        cairo_surface_flush(surface);
    }
    return imagePixel(surface, x, y);
}

CColor imagePixel(cairo_surface_t* surface, CCoord x, CCoord y) {
    // For a surface that is not an image cairo reports width and height 0, so this test turns it
    // away too.
    if (!surface || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
        y >= cairo_image_surface_get_height(surface)) {
        return CColor{0, 0, 0, 0};
    }
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (!data) {
        return CColor{0, 0, 0, 0};
    }
    if (format == CAIRO_FORMAT_A8) {
        // Such a surface holds coverage only, so the colour is black with that alpha.
        return CColor{0, 0, 0, data[y * stride + x]};
    }
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        return CColor{0, 0, 0, 0};
    }
    uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
    if (format == CAIRO_FORMAT_RGB24) {
        // The top byte of this format carries no meaning, so the pixel is made opaque before its
        // alpha is read.
        p |= 0xff000000u;
    }
    const unsigned a = p >> 24;
    // Also keeps the division below from dividing by zero.
    if (a == 0) {
        return CColor{0, 0, 0, 0};
    }
    // Undoes the premultiplication, rounding to nearest: v = 64 at a = 128 gives (16320 + 64) /
    // 128 = 128. A premultiplied channel is at most a, for which the result is 255, so it fits the
    // byte.
    auto un = [a](unsigned v) { return static_cast<unsigned char>((v * 255 + a / 2) / a); };
    return CColor{un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff),
                  static_cast<unsigned char>(a)};
}

// A decoded image is never drawn into, so it needs no flush; and a flush of a
// surface that two UI threads share races inside cairo.
CColor CBitmap::getPixel(CCoord x, CCoord y) const {
    // Reading a pixel may decode the 1x set, if it still waits for its first use. If that fails,
    // or nothing is loaded, the surface is null and the answer is transparent black.
    return imagePixel(surfaceOf(1), x, y);
}
