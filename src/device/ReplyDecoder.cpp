// Decoding of the instrument's replies into the device object and the channel records.
#include "device/Device.h"

#include "base/Helpers.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {
std::uint32_t bigEndian32(const std::uint8_t *p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t bigEndian16(const std::uint8_t *p) {
    return std::uint16_t((p[0] << 8) | p[1]);
}

// Module names and machine numbers are single-byte or GBK text.
QString instrumentText(const std::uint8_t *p, int n) {
    QStringDecoder gbk("GBK");
    if (!gbk.isValid()) return QString::fromLatin1(reinterpret_cast<const char *>(p), n);
    return gbk.decode(QByteArrayView(reinterpret_cast<const char *>(p), n));
}

bool isChannel(int c) {
    return c >= 1 && c <= qm::ChannelCount;
}

// Exact text of magnitude / 10^decimals, negated when asked: the same digits as the
// general form of the scaled double, without the cost of a float conversion.
int scaledText(std::uint32_t magnitude, int decimals, bool negative, char *out) {
    if (magnitude == 0) {
        out[0] = '0';
        out[1] = 0;
        return 1;
    }
    char digits[16];
    int nd = 0;
    do {
        digits[nd++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    // Drop trailing zeros of the fraction.
    int skip = 0;
    while (skip < decimals && skip < nd && digits[skip] == '0')
        ++skip;
    const int frac = decimals - skip;
    int len = 0;
    if (negative) out[len++] = '-';
    if (nd <= decimals) {
        out[len++] = '0';
        if (frac > 0) {
            out[len++] = '.';
            for (int i = 0; i < decimals - nd; ++i)
                out[len++] = '0';
            for (int i = nd - 1; i >= skip; --i)
                out[len++] = digits[i];
        }
    } else {
        for (int i = nd - 1; i >= decimals; --i)
            out[len++] = digits[i];
        if (frac > 0) {
            out[len++] = '.';
            for (int i = decimals - 1; i >= skip; --i)
                out[len++] = digits[i];
        }
    }
    out[len] = 0;
    return len;
}
} // namespace

void Device::decodeReply() {
    const int len = std::clamp(m_replyLen, 0, qm::BufferSize);
    decodeFramed(m_reply.data(), len, true);
}

void Device::decode(const QByteArray &bytes, int length) {
    m_reply.fill(0);
    const auto n = std::min<qsizetype>(bytes.size(), qm::BufferSize);
    std::copy(bytes.begin(), bytes.begin() + n, m_reply.begin());
    m_replyLen = length < 0 ? int(bytes.size()) : length;
    decodeReply();
}

// Decodes one framed reply (and, before that, shows it in the trace when `traced`).
void Device::decodeFramed(const std::uint8_t *bytes, int len, bool traced) {
    len = std::clamp(len, 0, qm::BufferSize);
    if (bytes != m_reply.data()) {
        // The reply buffer holds the last reply handed to the decoder.
        std::fill(m_reply.begin(), m_reply.end(), 0);
        std::copy(bytes, bytes + len, m_reply.begin());
        m_replyLen = len;
    }
    // Nothing below dispatches events: a reply is decoded whole before the next one is looked at.
    decodeCopy(bytes, len, traced);
}

void Device::decodeCopy(const std::uint8_t *bytes, int len, bool traced) {
    if (traced) trace(QStringLiteral("收："), bytes, len, QStringLiteral("  "));
    // Room for a whole last block and the 14-byte network reply, zero beyond the data.
    std::array<std::uint8_t, qm::BufferSize + 2 * qm::BlockSize> r{};
    std::copy(bytes, bytes + len, r.begin());
    decodeOne(r.data(), len);
    emit replyDecoded();
    afterReplyDecoded();
}

void Device::decodeOne(const std::uint8_t *r, int len) {
    // A leading block whose channel byte is neither 0 nor a channel is junk: skipped alone,
    // so that the blocks after it still decide the kind and count (serial packets and USB
    // reports carry up to six blocks).
    while (len >= qm::BlockSize && r[0] > qm::ChannelCount) {
        r += qm::BlockSize;
        len -= qm::BlockSize;
    }
    if (len < 2) return;
    const int blocks = len / qm::BlockSize;
    const std::uint8_t b0 = r[0], b1 = r[1];

    if (b0 == 0) {
        switch (b1) {
        case qm::CmdModules:
            // An answer, even one that names no module (an instrument without modules).
            ++m_moduleTypeReplies;
            for (int i = 0; i < blocks; ++i) {
                const std::uint8_t *b = r + i * qm::BlockSize;
                const int c = b[2];
                if (!isChannel(c)) continue;
                channels[c].present = true;
                channels[c].moduleType = b[3];
                buildRangeList(channels[c]);
                m_expect.channels[c].module = b[3]; // the blocks after this reply are framed by it
            }
            break;
        case qm::CmdNetRead:
            for (int k = 0; k < 12; ++k)
                m_netInfo[k] = r[2 + k]; // zero past the data
            answerQuestion(Question::NetSettings, 0);
            break;
        case qm::CmdIdent: {
            int from = 2, to = len; // trim characters of code 32 or less at both ends
            while (from < to && r[from] <= 32)
                ++from;
            while (to > from && r[to - 1] <= 32)
                --to;
            m_machineNo = instrumentText(r + from, to - from);
            if (!isBlank(m_machineNo)) ++m_numberReplies;
            break;
        }
        default:
            break;
        }
        return;
    }
    if (!isChannel(b0)) return;

    switch (b1) {
    case qm::CmdIdent:
        for (int i = 0; i < blocks; ++i) {
            const std::uint8_t *b = r + i * qm::BlockSize;
            if (isChannel(b[0]) && channels[b[0]].present) {
                channels[b[0]].moduleName = instrumentText(b + 2, 8);
                m_expect.channels[b[0]].name = false;
                ++m_nameReplies;
                ++m_channelNameReplies[b[0]];
            }
        }
        break;
    case qm::CmdParam: {
        const int sub = r[2];
        if (sub == 2) {
            m_paramText = QString::number(std::int32_t(bigEndian32(r + 4)));
            break;
        }
        for (int i = 0; i < blocks; ++i) {
            const std::uint8_t *b = r + i * qm::BlockSize;
            if (!isChannel(b[0]) || !channels[b[0]].present) continue;
            ChannelRecord &c = channels[b[0]];
            if (sub == 0) {
                c.rawValue = std::int32_t(bigEndian32(b + 4));
            } else if (sub == 1) {
                c.compTemp = bigEndian16(b + 4) * 0.01;
                c.compTemp2 = bigEndian16(b + 6) * 0.01;
                answerQuestion(Question::Compensation, b[0]);
            } else if (sub == 3) {
                c.limitA = bigEndian16(b + 4) * 0.01;
                c.limitB = bigEndian16(b + 6) * 0.01;
            }
        }
        break;
    }
    case qm::CmdChannel:
        stampLogTime(); // one clock read for the readings of this reply
        for (int i = 0; i < blocks; ++i)
            decodeReading(r + i * qm::BlockSize);
        break;
    default:
        break;
    }
}

void Device::decodeReading(const std::uint8_t *block) {
    if (block[0] == 0 && block[1] == 0) return;
    const int ch = block[0];
    if (!isChannel(ch) || !channels[ch].present) return;
    ChannelRecord &c = channels[ch];
    // Byte 2 tells a continuous reading (20) from the answer to a single read (10): the one
    // goes to the run and its log, the other answers the read.
    const bool continuous = (block[2] & 0xF0) == 0x20;

    char text[48];
    int n = 0;
    if (qm::measuresValues(c.moduleType)) {
        const int rb = block[3];
        const int code = readingRangeCode(std::uint8_t(rb));
        const std::optional<int> scale = readingScale(code);
        if (!scale) {
            // A range code no measuring module reports: the number cannot be scaled, so it is
            // no reading (set aside and counted, never shown as a repeat of the last one).
            countDiscarded(block, qm::BlockSize, false);
            return;
        }
        const bool negFlag = (block[4] & 0x80) != 0;
        const std::uint32_t mag = bigEndian32(block + 4) & 0x7FFFFFFFu;
        const int decimals = *scale;
        double tens = 1;
        for (int i = 0; i < decimals; ++i)
            tens *= 10;
        const double factor = 1 / tens; // correctly rounded: the same double as the literal 1e-<decimals>
        // Resistance-thermometer readings carry their sign in bit 31; the odd codes below 10
        // are the negative halves of their ranges.
        bool negative = (code == 200 || code == 216) && negFlag;
        if (code < 10 && (code & 1)) negative = !negative;
        c.rangeCode = code;
        double v = mag * factor;
        if (negative) v = -v;
        c.value = v;
        // The exact decimal equals the 15-digit form of the product down to 0.00001;
        // smaller magnitudes take the general (scientific) form.
        if (mag == 0 || v >= 0.00001 || v <= -0.00001)
            n = scaledText(mag, decimals, negative, text);
        else
            n = floatToChars(v, text);
        c.valueText = QString::fromLatin1(text, n);
    } else if (c.moduleType == qm::ModuleSwitchIn) {
        const unsigned word = (unsigned(block[4]) << 8) | block[5];
        for (int k = 1; k <= 16; ++k) {
            c.switches[k] = (word >> (16 - k)) & 1;
            text[k - 1] = c.switches[k] ? '1' : '0';
        }
        n = 16;
        c.valueText = QString::fromLatin1(text, n);
    } else {
        return;
    }

    if (continuous) {
        appendLogLine(ch, text, n);
    } else {
        answerQuestion(Question::Reading, ch);
        // A single read is no line of a run: the run's numbering stays as it is.
        if (!(m_continuousRun && m_logs[ch].isOpen())) {
            c.recordNo = 1;
            m_view->showRecordNo(ch, c.recordNo);
        }
    }
    m_view->showReading(ch, c.valueText, continuous ? ReadingKind::Continuous : ReadingKind::Single);
    if (c.moduleType == qm::ModuleSwitchIn) m_view->showSwitches(ch, c.switches);
}
