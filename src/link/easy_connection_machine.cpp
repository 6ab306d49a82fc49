// The machine operations of the station panel: counter, preselection, counter reset and the
// machine state, each done by the protocol of the station's PLC kind; the memory of writes the
// PLC did not take; and the Host Link and FINS exchanges the panel offers as they are.

#include "link/easy_connection.h"

#include "common/dialogs.h"
#include "link/fins_protocol.h"
#include "link/hostlink_frame.h"
#include "link/hostlink_protocol.h"
#include "link/plc_protocol_factory.h"

namespace plc {

// The protocol of a kind is made the first time the station needs it and kept: a station whose
// kind changes gets the protocol of its new kind, and finds the old one as it was if the kind
// changes back.
PlcProtocol& TEasyConnection::ProtocolOfKind(int32_t kind)
{
    std::unique_ptr<PlcProtocol>& protocol = protocols_[kind];
    if (!protocol)
        protocol = MakePlcProtocol(kind, station_);
    return *protocol;
}

// The Host Link and FINS exchanges work whatever the station's kind (the console's tools and the
// tests use them on their own): they go to the protocol of that kind, which the factory makes
// for its kind number.
HostLinkProtocol& TEasyConnection::HostLink()
{
    return static_cast<HostLinkProtocol&>(ProtocolOfKind(HostLinkProtocol::kKind));
}

FinsProtocol& TEasyConnection::Fins()
{
    return static_cast<FinsProtocol&>(ProtocolOfKind(FinsProtocol::kKind));
}

int32_t TEasyConnection::ReadLength(PlcLength which)
{
    int32_t result = 0;
    LastReadAnswered = true;
    if (Connected) {
        ShowActivity(true, false);
        const std::optional<int32_t> length = Protocol().ReadLength(which);
        LastReadAnswered = length.has_value();
        result = length.value_or(0);
    }
    ShowActivity(false, false);
    return result;
}

int32_t TEasyConnection::GetCounter() { return ReadLength(PlcLength::Counter); }

int32_t TEasyConnection::GetPreselection() { return ReadLength(PlcLength::Preselection); }

void TEasyConnection::SetPreselection(int32_t value)
{
    if (Connected) {
        ShowActivity(false, true);
        NoteWrite(failedPreselection_, value, Protocol().WritePreselection(value));
    }
    ShowActivity(false, false);
}

void TEasyConnection::ResetCounter() { NoteReset(Protocol().RequestCounterReset()); }

void TEasyConnection::NoteWrite(std::optional<int32_t>& failed, int32_t value, const PlcWrite& write)
{
    if (!write.made)
        return;
    if (Connected) {
        if (write.taken)
            failed.reset();
        else
            failed = value;
    }
    ShowFailedWrite(write);
}

void TEasyConnection::NoteReset(const PlcWrite& write)
{
    if (!write.made)
        return;
    if (Connected)
        failedReset_ = !write.taken;
    ShowFailedWrite(write);
}

void TEasyConnection::ShowFailedWrite(const PlcWrite& write)
{
    if (!write.taken)
        CurrentDialogs().ShowNotice(write.notice);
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
    if (!Protocol().ReadState())
        return;
    ShowActivity(false, false);
    DrawState();
}

QByteArray TEasyConnection::HostLinkFcs(const QByteArray& text, int length)
{
    return HostLinkFcsOf(text, length);
}

void TEasyConnection::SerialSend(const QByteArray& text) { HostLink().Send(text); }

bool TEasyConnection::HostLinkWrite(const QString& header, const QString& address, const QString& data)
{
    return HostLink().Write(header, address, data);
}

bool TEasyConnection::HostLinkRead(int words, const QString& header, const QString& address, QString& data)
{
    return HostLink().Read(words, header, address, data);
}

bool TEasyConnection::FinsRead(bool dmArea, const QString& address, QString& value)
{
    return Fins().Read(dmArea, address, value);
}

}  // namespace plc
