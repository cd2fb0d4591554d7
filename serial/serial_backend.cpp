/*
 * Turns an errno value into the error kind the port's failure rules switch on, and into message
 * text; neither function reads errno itself.
 */
#include "serial/serial_backend.h"

#include <cerrno>
#include <cstring>

SerialError ClassifyErrno(int code) {
    switch (code) {
        case 0:
            return SerialError::None;
        case ENOENT:
            return SerialError::FileNotFound;
        case EACCES:
        case EPERM:
        // Shares a kind with the permission errors, so CSerialPort::Open checks the raw code to
        // leave the dialout hint out for EBUSY.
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
        // ETIMEDOUT from a write lands here: the worker reports it but keeps the port open.
        default:
            return SerialError::Other;
    }
}

std::string SystemErrorText(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, in the buffer or a static one.
    return strerror_r(code, buffer, sizeof buffer);
}
