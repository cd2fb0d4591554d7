#include "serial/serial_backend.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "serial/posix_serial_backend.h"

SerialError ClassifyErrno(int code) {
    switch (code) {
        case 0:
            return SerialError::None;
        case ENOENT:
            return SerialError::FileNotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
            return SerialError::AccessDenied;
        case EBADF:
            return SerialError::InvalidHandle;
        case EIO:
        case ENXIO:
        case ENODEV:
            return SerialError::BadCommand;
        case EINVAL:
            return SerialError::InvalidParameter;
        case ECANCELED:
            return SerialError::Cancelled;
        default:
            return SerialError::Other;
    }
}

std::string SystemErrorText(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, in the buffer or a static one.
    return strerror_r(code, buffer, sizeof buffer);
}

namespace {

std::mutex& FactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

SerialBackendFactory& InstalledFactory() {
    static SerialBackendFactory factory;
    return factory;
}

}  // namespace

void SetSerialBackendFactory(SerialBackendFactory factory) {
    std::lock_guard<std::mutex> guard(FactoryMutex());
    InstalledFactory() = std::move(factory);
}

std::unique_ptr<ISerialBackend> MakeSerialBackend() {
    SerialBackendFactory factory;
    {
        std::lock_guard<std::mutex> guard(FactoryMutex());
        factory = InstalledFactory();
    }
    if (factory) {
        return factory();
    }
    return std::make_unique<CPosixSerialBackend>();
}
