// A stand-in for the vendor's library, built beside a test program so that the console loads it
// by name: it keeps a 32-bit value per object code and index, counts the calls and notes the
// thread of the last one. Built without Write_Object_Value (FAKE_EASY_COM_INCOMPLETE) it is a
// library the console must not use.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#if defined(_WIN32) && !defined(_WIN64)
#define FAKE_CALL __stdcall
#else
#define FAKE_CALL
#endif

namespace {
std::map<std::pair<int32_t, int32_t>, int32_t> objects;
std::atomic<int32_t> calls{0};
std::atomic<uint64_t> lastThread{0};

void Called()
{
    lastThread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    ++calls;
}
}  // namespace

FAKE_EXPORT int32_t FAKE_CALL Open_ComPort(uint8_t port, int32_t baudRate)
{
    Called();
    return port == 9 && baudRate == 19200 ? 0 : 1000 + port;
}

FAKE_EXPORT int32_t FAKE_CALL Close_ComPort()
{
    Called();
    return 0;
}

FAKE_EXPORT int32_t FAKE_CALL Read_Object_Value(int32_t, int32_t objectCode, int32_t index, void* buffer)
{
    Called();
    const auto found = objects.find({objectCode, index});
    if (found == objects.end())
        return 5;
    std::memcpy(buffer, &found->second, sizeof found->second);
    return 0;
}

#if !defined(FAKE_EASY_COM_INCOMPLETE)
FAKE_EXPORT int32_t FAKE_CALL Write_Object_Value(int32_t, int32_t objectCode, int32_t index, int32_t length,
                                                 void* data)
{
    Called();
    int32_t value = 0;
    if (length < 1 || length > 4)
        return 6;
    std::memcpy(&value, data, static_cast<size_t>(length));
    objects[{objectCode, index}] = value;
    return 0;
}
#endif

FAKE_EXPORT int32_t FakeEasyComCalls() { return calls; }
// The hash of the last call's thread (std::hash of its std::thread::id); 0 before any call.
FAKE_EXPORT uint64_t FakeEasyComLastThread() { return lastThread; }
