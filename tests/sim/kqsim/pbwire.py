"""Protocol-buffer wire format written by hand.

Independent of the program's generated code on purpose: a mistake in the schema cannot cancel out
between the two sides.
"""

WT_VARINT = 0
WT_I64 = 1
WT_LEN = 2
WT_I32 = 5

_U64 = (1 << 64) - 1


class WireError(ValueError):
    pass


def varint(value):
    """Unsigned varint; negative numbers are written as their 64-bit two's complement."""
    value &= _U64
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def key(number, wire_type):
    return varint((number << 3) | wire_type)


def uint_field(number, value):
    """A scalar varint field; proto3 leaves zero values out."""
    return key(number, WT_VARINT) + varint(value) if value else b""


def bool_field(number, value):
    return uint_field(number, 1 if value else 0)


def bytes_field(number, data):
    """A bytes/string field; proto3 leaves empty values out."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    return len_field(number, data) if data else b""


def len_field(number, data):
    """A length-delimited record that is always written (sub-messages, repeated elements)."""
    return key(number, WT_LEN) + varint(len(data)) + bytes(data)


def packed_field(number, values):
    if not values:
        return b""
    return len_field(number, b"".join(varint(v) for v in values))


def read_varint(buf, pos):
    result = 0
    shift = 0
    while True:
        if pos >= len(buf):
            raise WireError("varint past the end")
        byte = buf[pos]
        pos += 1
        result |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return result, pos
        shift += 7
        if shift >= 70:
            raise WireError("varint too long")


def fields(buf):
    """Yields (number, wire_type, value) for every record; value is int or bytes."""
    buf = bytes(buf)
    pos = 0
    while pos < len(buf):
        tag, pos = read_varint(buf, pos)
        number, wire_type = tag >> 3, tag & 7
        if number == 0:
            raise WireError("field number 0")
        if wire_type == WT_VARINT:
            value, pos = read_varint(buf, pos)
        elif wire_type == WT_LEN:
            size, pos = read_varint(buf, pos)
            if pos + size > len(buf):
                raise WireError("length past the end")
            value = buf[pos:pos + size]
            pos += size
        elif wire_type == WT_I64:
            if pos + 8 > len(buf):
                raise WireError("fixed64 past the end")
            value = int.from_bytes(buf[pos:pos + 8], "little")
            pos += 8
        elif wire_type == WT_I32:
            if pos + 4 > len(buf):
                raise WireError("fixed32 past the end")
            value = int.from_bytes(buf[pos:pos + 4], "little")
            pos += 4
        else:
            raise WireError("wire type %d" % wire_type)
        yield number, wire_type, value


def unpack_varints(data):
    values = []
    pos = 0
    while pos < len(data):
        value, pos = read_varint(data, pos)
        values.append(value)
    return values
