/*
 * Builds the simulated PLC's reply to one FINS request datagram. Respond checks the header,
 * command code and read parameters in a fixed order, and on the first failure answers with only
 * the response start carrying that end code; otherwise it appends each requested word read from
 * the machine. The peer's fault handling reuses ResponseStart to build error replies for the same
 * request.
 */
#include "sim/fins_frames.h"

namespace sim::fins {

namespace {
constexpr uint8_t kIcfResponse = 0x40;
constexpr uint8_t kIcfNoResponse = 0x01;
constexpr uint8_t kAreaDm = 0x82;
constexpr uint8_t kAreaCio = 0xB0;
constexpr std::size_t kReadParameters = 6;
}  // namespace

std::vector<uint8_t> ResponseStart(std::span<const uint8_t> request, uint16_t endCode)
{
    std::vector<uint8_t> out(14, 0);
    out[0] = 0xC0;
    out[1] = 0x00;
    out[2] = 0x02;
    out[3] = request[6];  // DNA <- SNA
    out[4] = request[7];  // DA1 <- SA1
    out[5] = request[8];  // DA2 <- SA2
    out[6] = request[3];  // SNA <- DNA
    out[7] = request[4];  // SA1 <- DA1
    out[8] = request[5];  // SA2 <- DA2
    out[9] = request[9];  // SID
    // The command code is echoed when the request holds it, so even a request cut short after the
    // header gets a full 14-byte response, with 0 for the missing bytes.
    out[10] = request.size() > 10 ? request[10] : 0;
    out[11] = request.size() > 11 ? request[11] : 0;
    out[12] = static_cast<uint8_t>(endCode >> 8);
    out[13] = static_cast<uint8_t>(endCode & 0xFF);
    return out;
}

std::optional<Response> Respond(std::span<const uint8_t> request, const Machine& machine)
{
    if (request.size() < kHeaderSize)
        return std::nullopt;
    const uint8_t icf = request[0];
    if (icf & kIcfResponse)
        return std::nullopt;
    if (icf & kIcfNoResponse)
        return std::nullopt;

    // Error replies carry the end code twice, in the bytes and in the Response field, and no data.
    auto fail = [&](EndCode code) {
        return Response{ResponseStart(request, static_cast<uint16_t>(code)), static_cast<uint16_t>(code)};
    };
    if (request.size() < kHeaderSize + 2)
        return fail(EndCode::TooShort);
    if (request[10] != 0x01 || request[11] != 0x01)
        return fail(EndCode::UndefinedCommand);
    const std::span<const uint8_t> parameters = request.subspan(kHeaderSize + 2);
    if (parameters.size() < kReadParameters)
        return fail(EndCode::TooShort);
    if (parameters.size() > kReadParameters)
        return fail(EndCode::TooLong);
    const uint8_t area = parameters[0];
    if (area != kAreaDm && area != kAreaCio)
        return fail(EndCode::AreaError);
    // Address and count are read high byte first: parameters 82 00 64 00 00 02 ask for DM words
    // 100 and 101.
    const int address = (parameters[1] << 8) | parameters[2];
    const int bit = parameters[3];
    const int count = (parameters[4] << 8) | parameters[5];
    if (bit != 0 || !Machine::ValidAddress(address))
        return fail(EndCode::AddressOutOfRange);
    // This check comes before the item limit, so a request that is both past the area and over 999
    // items gets the range code.
    if (address + count > Machine::kWords)
        return fail(EndCode::AddressRangeExceeded);
    if (count > kMaxItems)
        return fail(EndCode::ResponseTooLong);

    Response response{ResponseStart(request, 0), 0};
    // Each word adds two bytes after the 14-byte start, so two items make an 18-byte reply.
    response.bytes.reserve(14 + static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        const uint16_t word = area == kAreaDm ? machine.ReadDm(address + i) : machine.ReadCio(address + i);
        response.bytes.push_back(static_cast<uint8_t>(word >> 8));
        response.bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    }
    return response;
}

}  // namespace sim::fins
