/*
 * Encodes Qt images as an endlessly looping GIF89a held in memory. EncodeAnimatedGif converts each
 * frame to RGB32 and counts colours across all frames. From those counts it builds one shared
 * 256-entry palette of the most frequent colours and maps each pixel to its nearest entry. Each
 * frame's index stream then passes through Lzw, which hands variable-width codes to CodeWriter for
 * packing into length-prefixed sub-blocks. Every frame is written at the first frame's width and
 * height.
 */
#include "GifWriter.h"

#include <map>

namespace skin {
namespace {

// Packs variable-width codes LSB first into 255-byte sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_out(out) {}
    void Put(int code, int bits)
    {
        // At most 7 bits are pending here and codes are at most 12 bits wide, so the 32-bit
        // accumulator never holds more than 19 bits.
        m_acc |= static_cast<quint32>(code) << m_bits;
        m_bits += bits;
        while (m_bits >= 8) {
            Byte(static_cast<char>(m_acc & 0xFF));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    void Finish()
    {
        // The last partial byte is written with its unused high bits zero.
        if (m_bits > 0)
            Byte(static_cast<char>(m_acc & 0xFF));
        // Pending data must go out before the zero-length terminator.
        Flush();
        m_out.append('\0'); // block terminator
    }

private:
    void Byte(char b)
    {
        m_block.append(b);
        // A sub-block's length is a single byte, so a block is emitted as soon as it reaches 255
        // bytes.
        if (m_block.size() == 255)
            Flush();
    }
    void Flush()
    {
        // An empty block would write a zero length, which marks the end of the data.
        if (m_block.isEmpty())
            return;
        m_out.append(static_cast<char>(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }
    QByteArray& m_out;
    QByteArray m_block;
    quint32 m_acc = 0;
    int m_bits = 0;
};

// Little-endian 16-bit value; for example, 300 is written as 0x2C, 0x01.
void Word(QByteArray& out, int v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

void Lzw(QByteArray& out, const QVector<uchar>& pixels)
{
    // Codes 0 to 255 are literal palette indices, 256 is clear and 257 is end, so new codes start
    // at 258 and codes start 9 bits wide.
    const int minCodeSize = 8;
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    out.append(static_cast<char>(minCodeSize));
    CodeWriter w(out);
    // Each key joins a prefix code and the next index: prefix 5 followed by 7 gives 0x507.
    std::map<int, int> table;
    int codeSize = minCodeSize + 1;
    int maxCode = end;
    w.Put(clear, codeSize);
    int current = -1;
    for (uchar px : pixels) {
        if (current < 0) {
            current = px;
            continue;
        }
        const int key = (current << 8) | px;
        const auto it = table.find(key);
        if (it != table.end()) {
            current = it->second;
            continue;
        }
        w.Put(current, codeSize);
        table[key] = ++maxCode;
        // Once code 512 is assigned, later codes are written 10 bits wide; the width stops at 12.
        if (maxCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        // With 12 bits the table is full, so a clear code is sent and the table and width restart
        // from 258 and 9 bits.
        if (maxCode == 4095) {
            w.Put(clear, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            maxCode = end;
        }
        current = px;
    }
    // For an empty frame only the clear and end codes are written.
    if (current >= 0)
        w.Put(current, codeSize);
    w.Put(end, codeSize);
    w.Finish();
}

} // namespace

// Returns an empty array when there are no frames.
QByteArray EncodeAnimatedGif(const QVector<QImage>& frames, int delayMs)
{
    QByteArray out;
    if (frames.isEmpty())
        return out;
    const int w = frames[0].width();
    const int h = frames[0].height();

    // One shared palette of at most 256 colours, most frequent first.
    std::map<QRgb, int> counts;
    QVector<QImage> rgb;
    for (const QImage& f : frames) {
        rgb.push_back(f.convertToFormat(QImage::Format_RGB32));
        const QImage& img = rgb.back();
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x)
                ++counts[line[x] & 0xFFFFFF];
        }
    }
    // Sorts by descending count; equal counts keep ascending colour order.
    std::multimap<int, QRgb, std::greater<int>> byCount;
    for (const auto& c : counts)
        byCount.emplace(c.second, c.first);
    QVector<QRgb> palette;
    for (const auto& c : byCount) {
        if (palette.size() == 256)
            break;
        palette.push_back(c.second);
    }
    // Pads with black so the header can always declare 256 entries.
    while (palette.size() < 256)
        palette.push_back(0);
    std::map<QRgb, uchar> nearest;
    // The nearest entry is by squared RGB distance, and the first minimum wins ties. Results are
    // cached per colour because pixels repeat.
    auto indexOf = [&](QRgb c) {
        const auto it = nearest.find(c);
        if (it != nearest.end())
            return it->second;
        int best = 0;
        long bestDist = -1;
        for (int i = 0; i < palette.size(); ++i) {
            const long dr = qRed(c) - qRed(palette[i]);
            const long dg = qGreen(c) - qGreen(palette[i]);
            const long db = qBlue(c) - qBlue(palette[i]);
            const long d = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || d < bestDist) {
                best = i;
                bestDist = d;
            }
        }
        nearest[c] = static_cast<uchar>(best);
        return static_cast<uchar>(best);
    };

    out.append("GIF89a");
    Word(out, w);
    Word(out, h);
    out.append(static_cast<char>(0xF7)); // global table of 256 colours, 8 bits
    // Background index 0 and pixel aspect ratio 0.
    out.append('\0');
    out.append('\0');
    for (QRgb c : palette) {
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    // Loop forever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    // Loop count 0, then the sub-block terminator.
    Word(out, 0);
    out.append('\0');

    for (const QImage& img : rgb) {
        out.append("\x21\xF9\x04\x04", 4); // graphic control: keep the frame, no transparency
        // The delay is in hundredths of a second, so 100 ms becomes 10 and anything under 10 ms
        // becomes 0.
        Word(out, delayMs / 10);
        out.append('\0');
        out.append('\0');
        // Image descriptor: each frame covers the whole canvas from the origin.
        out.append(',');
        Word(out, 0);
        Word(out, 0);
        Word(out, w);
        Word(out, h);
        // No local colour table and no interlacing.
        out.append('\0');
        QVector<uchar> pixels;
        pixels.reserve(w * h);
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x)
                pixels.push_back(indexOf(line[x] & 0xFFFFFF));
        }
        Lzw(out, pixels);
    }
    // GIF trailer.
    out.append(';');
    return out;
}

} // namespace skin
