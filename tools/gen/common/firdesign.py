"""FIR design shared by the data generators: a radix-2 FFT, Kaiser-windowed sinc low-passes,
the cepstral minimum-phase turn (normalised to a DC gain of 1) and a response probe.
Standard library only, deterministic."""
import cmath
import math


def fft(a, inverse=False):
    n = len(a)
    a = list(a)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    length = 2
    sign = 1.0 if inverse else -1.0
    while length <= n:
        w = cmath.exp(complex(0.0, sign * 2.0 * math.pi / length))
        half = length // 2
        for start in range(0, n, length):
            wk = 1.0 + 0.0j
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * wk
                a[start + k] = u + v
                a[start + k + half] = u - v
                wk *= w
        length <<= 1
    if inverse:
        a = [x / n for x in a]
    return a


def bessel_i0(x):
    s, term, k = 1.0, 1.0, 1
    while term > 1e-12 * s:
        term *= (x / (2.0 * k)) ** 2
        s += term
        k += 1
    return s


def kaiser_sinc(rate, taps, atten, cutoff):
    beta = 0.1102 * (atten - 8.7) if atten > 50 else 0.5842 * (atten - 21) ** 0.4 + 0.07886 * (atten - 21)
    fc = cutoff / rate
    mid = (taps - 1) / 2.0
    h = []
    for n in range(taps):
        t = n - mid
        s = 2.0 * fc if t == 0 else math.sin(2.0 * math.pi * fc * t) / (math.pi * t)
        w = bessel_i0(beta * math.sqrt(max(0.0, 1.0 - (t / mid) ** 2))) / bessel_i0(beta)
        h.append(s * w)
    return h


def minimum_phase(h, taps, nfft=16384):
    resp = fft([complex(x) for x in h] + [0j] * (nfft - len(h)))
    floor = 1e-7
    logmag = [complex(math.log(max(abs(x), floor))) for x in resp]
    cep = fft(logmag, inverse=True)
    fold = [0j] * nfft
    fold[0] = cep[0]
    for i in range(1, nfft // 2):
        fold[i] = 2.0 * cep[i]
    fold[nfft // 2] = cep[nfft // 2]
    mp = fft([cmath.exp(x) for x in fft(fold)], inverse=True)
    out = [x.real for x in mp[:taps]]
    dc = sum(out)
    return [x / dc for x in out]


def response_db(h, f, rate):
    z = sum(c * cmath.exp(complex(0.0, -2.0 * math.pi * f / rate * n)) for n, c in enumerate(h))
    return 20.0 * math.log10(max(abs(z), 1e-12))
