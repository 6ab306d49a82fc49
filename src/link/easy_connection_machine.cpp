// The machine operations of the station panel: counter, preselection, counter reset and the
// machine state, each on the PLC memory of the station's link kind.
//
// Memory map:
//   role           vendor library (object/index)   Host Link             FINS
//   counter        10/50, 4 bytes LE signed         DM 2000-2001          reads 0
//   preselection   10/20, 4 bytes LE signed         DM 2005-2006          reads 0, never written
//   reset request  4/44, 1 byte of value 1          IR 1201 bit 15        none
//   guard closed   0/1 bit 9                        IR 1205 bit 10        CIO 0 and CIO 1 bits
//   running        1/0 bit 0                        IR 1205 bit 3 clear   CIO 0 and CIO 1 bits
//   state block    4/0, 32 bytes, not interpreted

#include "link/easy_connection.h"

#include "common/dialogs.h"
#include "common/helpers.h"
#include "link/binary_text.h"
#include "link/easycom.h"
#include "link/hex_text.h"

#include <cstring>

namespace {

// Read results of the vendor library.
constexpr int32_t kEasyComDone = 0;
constexpr int32_t kEasyComNotRead = 2;   // the one status that voids the running value

int32_t EasyComBufferAsInt32()
{
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= static_cast<uint32_t>(EasyComBuffer[i]) << (8 * i);
    return static_cast<int32_t>(raw);
}

uint16_t EasyComBufferAsUInt16()
{
    return static_cast<uint16_t>(EasyComBuffer[0] | (EasyComBuffer[1] << 8));
}

// The 16 binary digits (bit 15 first) of a word given as decimal text, as FINS reports it.
QString WordBits(const QString& decimal)
{
    const int32_t value = StrToIntDef0(decimal, 0);
    return HexToBin(QString::number(static_cast<uint32_t>(value), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

}  // namespace

// The counter and the preselection differ only in the place read: the vendor library's index
// (object code 10) and the first of the two DM words on Host Link.
int32_t TEasyConnection::ReadLength(int32_t easyComIndex, const QString& dmAddress)
{
    int32_t result = 0;
    LastReadAnswered = true;
    if (Connected) {
        ShowActivity(true, false);
        if (PlcKind == 1) {
            // A failed read leaves no length: the buffer may hold another read's value.
            LastReadAnswered = CurrentEasyCom().Read_Object_Value(0, 10, easyComIndex, EasyComBuffer) == kEasyComDone;
            if (LastReadAnswered)
                result = EasyComBufferAsInt32();
            NoteExchange(LastReadAnswered);
        } else if (PlcKind == 4) {
            QString data;
            LastReadAnswered = HostLinkRead(2, QStringLiteral("RD"), dmAddress, data);
            if (LastReadAnswered)
                result = HexWordsToInt(data);
            NoteExchange(LastReadAnswered);
        }
    }
    ShowActivity(false, false);
    return result;
}

int32_t TEasyConnection::GetCounter()
{
    return ReadLength(50, QStringLiteral("2000"));
}

int32_t TEasyConnection::GetPreselection()
{
    return ReadLength(20, QStringLiteral("2005"));
}

void TEasyConnection::SetPreselection(int32_t value)
{
    if (Connected) {
        ShowActivity(false, true);
        if (PlcKind == 1) {
            int32_t copy = value;
            const int32_t r = CurrentEasyCom().Write_Object_Value(0, 10, 20, 4, &copy);
            NoteWrite(failedPreselection_, value, r == kEasyComDone);
            if (r != kEasyComDone)
                CurrentDialogs().ShowNotice(
                    QStringLiteral("Error en PLC para SetPreselection Write_Object_Value = ") +
                    QString::number(r));
        } else if (PlcKind == 4) {
            const bool written = HostLinkWrite(QStringLiteral("WD"), QStringLiteral("2005"), IntToHexWords(value));
            NoteWrite(failedPreselection_, value, written);
            if (!written)
                CurrentDialogs().ShowNotice(QStringLiteral("Error en PLC para SetPreselection "));
        }
    }
    ShowActivity(false, false);
}

void TEasyConnection::ResetCounter()
{
    if (PlcKind == 1) {
        EasyComBuffer[0] = 1;
        const int32_t r = CurrentEasyCom().Write_Object_Value(0, 4, 44, 1, EasyComBuffer);
        NoteReset(r == kEasyComDone);
        if (r != kEasyComDone)
            CurrentDialogs().ShowNotice(QStringLiteral("Error en Write_Object_Value = ") +
                                         QString::number(r));
    } else if (PlcKind == 4) {
        QString data;
        QString bits;
        const bool read = HostLinkRead(0, QStringLiteral("RR"), QStringLiteral("1201"), data);
        if (read)
            bits = HexToBin(data);
        // An accepted reply that holds no word (an error reply) is as good as no reply: writing
        // anything back would overwrite the other 15 bits with a guess.
        if (bits.size() != 16) {
            NoteReset(false);
            CurrentDialogs().ShowNotice(QStringLiteral("Error leyendo serial RR1201"));
            return;
        }
        NoteExchange(true);
        bits[0] = QLatin1Char('1');
        const bool written = HostLinkWrite(QStringLiteral("WR"), QStringLiteral("1201"), BinToHex(bits));
        NoteReset(written);
        if (!written)
            CurrentDialogs().ShowNotice(QStringLiteral("Error grabando serial RR1201.15 and ON"));
    }
}

void TEasyConnection::NoteWrite(std::optional<int32_t>& failed, int32_t value, bool written)
{
    NoteExchange(written);
    if (!Connected)
        return;
    if (written)
        failed.reset();
    else
        failed = value;
}

void TEasyConnection::NoteReset(bool written)
{
    NoteExchange(written);
    if (Connected)
        failedReset_ = !written;
}

void TEasyConnection::RepeatFailedWrites()
{
    if (!Connected)
        return;
    if (failedReset_)
        ResetCounter();
    if (const std::optional<int32_t> preselection = failedPreselection_)
        SetPreselection(*preselection);
}

void TEasyConnection::RefreshState()
{
    switch (PlcKind) {
    case 1: {
        EasyCom& library = CurrentEasyCom();
        ShowActivity(true, false);
        uint8_t block[32] = {};
        library.Read_Object_Value(0, 4, 0, block);
        const bool guardRead = library.Read_Object_Value(0, 0, 1, EasyComBuffer) == kEasyComDone;
        if (guardRead)
            GuardClosed = IsBitSet(EasyComBufferAsUInt16(), 9);
        NoteExchange(guardRead);
        ShowActivity(true, false);
        if (library.Read_Object_Value(0, 1, 0, EasyComBuffer) != kEasyComNotRead)
            Running = IsBitSet(EasyComBufferAsUInt16(), 0);
        break;
    }
    case 4: {
        ShowActivity(true, false);
        QString data;
        const bool read = HostLinkRead(0, QStringLiteral("RR"), QStringLiteral("1205"), data);
        if (read) {
            const QString bits = HexToBin(data);
            Running = !IsBinBitSet(bits, 3);
            GuardClosed = IsBinBitSet(bits, 10);
        }
        NoteExchange(read);
        break;
    }
    case 6: {
        ShowActivity(true, false);
        QString data;
        const bool read0 = FinsRead(false, QStringLiteral("000"), data);
        if (read0) {
            const QString bits = WordBits(data);
            for (int i = 0; i < static_cast<int>(Cio0Bits.size()); ++i)
                Cio0Bits[i] = IsBinBitSet(bits, i);
        }
        NoteExchange(read0);
        const bool read1 = FinsRead(false, QStringLiteral("001"), data);
        if (read1) {
            const QString bits = WordBits(data);
            for (int i = 0; i < static_cast<int>(Cio1Bits.size()); ++i)
                Cio1Bits[i] = IsBinBitSet(bits, i);
        }
        NoteExchange(read1);
        break;
    }
    default:
        return;
    }
    ShowActivity(false, false);
    DrawState();
}
