#!/usr/bin/env python3
"""Writes the tiny random-weight models the real inference server runs in tests.

tiny-llama.gguf: a llama-architecture model (2 layers, 64 wide, 4 heads, feed
forward 128, context 4096, all F32) with a byte-fallback vocabulary (<unk>, <s>,
</s> and the 256 byte tokens), so any text tokenizes, and a small chat
template. Its output matrix is non-zero only for printable ASCII bytes, with
large weights, so the sampled replies are valid UTF-8; end-of-sequence is never
likely, so replies run to max_tokens. The same file serves as an embedding
model (mean pooling gives 64-wide unit vectors).

tiny-whisper.bin: a speech recogniser in whisper.cpp's ggml file format with
random weights (1 encoder and 1 decoder layer, 32 wide, 2 heads, the standard
80 mel bands, 30 s audio context and the multilingual vocabulary size, F16
matrices).
Its vocabulary holds the 256 single bytes and made-up words; whisper.cpp adds
the special tokens itself. Whatever it is given, it hears the one word " w4242", at once: that is all the
tests need (the real program's command line, input and output files).

Usage: make_tiny_models.py OUTPUT_FOLDER  (needs gguf-py on PYTHONPATH and numpy)
"""
import os
import struct
import sys

import numpy as np
import gguf

N_EMBD = 64
N_LAYER = 2
N_HEAD = 4
N_FF = 128
N_CTX = 4096

CHAT_TEMPLATE = (
    "{% for message in messages %}<|{{ message['role'] }}|>\n"
    "{% if message['content'] is string %}{{ message['content'] }}"
    "{% else %}{% for part in message['content'] %}{% if part['type'] == 'text' %}{{ part['text'] }}"
    "{% endif %}{% endfor %}{% endif %}\n{% endfor %}"
    "{% if add_generation_prompt %}<|assistant|>\n{% endif %}"
)


def vocabulary():
    tokens = [b"<unk>", b"<s>", b"</s>"]
    types = [gguf.TokenType.UNKNOWN, gguf.TokenType.CONTROL, gguf.TokenType.CONTROL]
    for byte in range(256):
        tokens.append(f"<0x{byte:02X}>".encode())
        types.append(gguf.TokenType.BYTE)
    scores = [0.0] * len(tokens)
    return tokens, scores, types


def write_llama(path):
    rng = np.random.default_rng(20261214)
    tokens, scores, types = vocabulary()
    n_vocab = len(tokens)

    writer = gguf.GGUFWriter(path, "llama")
    writer.add_name("tiny random llama")
    writer.add_context_length(N_CTX)
    writer.add_embedding_length(N_EMBD)
    writer.add_block_count(N_LAYER)
    writer.add_feed_forward_length(N_FF)
    writer.add_head_count(N_HEAD)
    writer.add_head_count_kv(N_HEAD)
    writer.add_rope_dimension_count(N_EMBD // N_HEAD)
    writer.add_layer_norm_rms_eps(1e-5)
    writer.add_file_type(gguf.LlamaFileType.ALL_F32)
    writer.add_tokenizer_model("llama")
    writer.add_token_list(tokens)
    writer.add_token_scores(scores)
    writer.add_token_types(types)
    writer.add_unk_token_id(0)
    writer.add_bos_token_id(1)
    writer.add_eos_token_id(2)
    writer.add_add_bos_token(True)
    writer.add_chat_template(CHAT_TEMPLATE)

    def weights(*shape, scale=0.02):
        return (rng.standard_normal(shape) * scale).astype(np.float32)

    # numpy shapes are the reverse of the server's tensor dimensions.
    writer.add_tensor("token_embd.weight", weights(n_vocab, N_EMBD, scale=1.0))
    writer.add_tensor("output_norm.weight", np.ones(N_EMBD, dtype=np.float32))
    output = np.zeros((n_vocab, N_EMBD), dtype=np.float32)
    printable = [3 + byte for byte in range(0x20, 0x7F)]
    output[printable] = weights(len(printable), N_EMBD, scale=4.0)
    writer.add_tensor("output.weight", output)
    for layer in range(N_LAYER):
        prefix = f"blk.{layer}."
        writer.add_tensor(prefix + "attn_norm.weight", np.ones(N_EMBD, dtype=np.float32))
        for name in ("attn_q", "attn_k", "attn_v", "attn_output"):
            writer.add_tensor(prefix + name + ".weight", weights(N_EMBD, N_EMBD))
        writer.add_tensor(prefix + "ffn_norm.weight", np.ones(N_EMBD, dtype=np.float32))
        writer.add_tensor(prefix + "ffn_gate.weight", weights(N_FF, N_EMBD))
        writer.add_tensor(prefix + "ffn_up.weight", weights(N_FF, N_EMBD))
        writer.add_tensor(prefix + "ffn_down.weight", weights(N_EMBD, N_FF))

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()


WHISPER_STATE = 32
WHISPER_HEAD = 2
WHISPER_MELS = 80
WHISPER_AUDIO_CTX = 1500
WHISPER_TEXT_CTX = 448
WHISPER_VOCAB = 51865  # the multilingual size: every language option is accepted
WHISPER_TEXT_TOKENS = 50257  # below the end-of-text token; the program adds the special ones
WHISPER_WORD = 4242  # the one word it hears: " w4242"


def whisper_tensors():
    """(name, numpy shape) of every tensor, outermost dimension first."""
    s, m = WHISPER_STATE, WHISPER_MELS
    out = [
        ("encoder.positional_embedding", (WHISPER_AUDIO_CTX, s)),
        ("encoder.conv1.weight", (s, m, 3)),
        ("encoder.conv1.bias", (s, 1)),
        ("encoder.conv2.weight", (s, s, 3)),
        ("encoder.conv2.bias", (s, 1)),
        ("encoder.ln_post.weight", (s,)),
        ("encoder.ln_post.bias", (s,)),
        ("decoder.positional_embedding", (WHISPER_TEXT_CTX, s)),
        ("decoder.token_embedding.weight", (WHISPER_VOCAB, s)),
        ("decoder.ln.weight", (s,)),
        ("decoder.ln.bias", (s,)),
    ]

    def block(prefix, attentions):
        out.extend([
            (prefix + "mlp_ln.weight", (s,)), (prefix + "mlp_ln.bias", (s,)),
            (prefix + "mlp.0.weight", (4 * s, s)), (prefix + "mlp.0.bias", (4 * s,)),
            (prefix + "mlp.2.weight", (s, 4 * s)), (prefix + "mlp.2.bias", (s,)),
        ])
        for attn in attentions:
            out.extend([
                (prefix + attn + "_ln.weight", (s,)), (prefix + attn + "_ln.bias", (s,)),
                (prefix + attn + ".query.weight", (s, s)), (prefix + attn + ".query.bias", (s,)),
                (prefix + attn + ".key.weight", (s, s)),
                (prefix + attn + ".value.weight", (s, s)), (prefix + attn + ".value.bias", (s,)),
                (prefix + attn + ".out.weight", (s, s)), (prefix + attn + ".out.bias", (s,)),
            ])

    block("encoder.blocks.0.", ["attn"])
    block("decoder.blocks.0.", ["attn", "cross_attn"])
    return out


def write_whisper(path):
    rng = np.random.default_rng(7)
    with open(path, "wb") as f:
        f.write(struct.pack("<12i", 0x67676D6C, WHISPER_VOCAB, WHISPER_AUDIO_CTX, WHISPER_STATE, WHISPER_HEAD, 1,
                            WHISPER_TEXT_CTX, WHISPER_STATE, WHISPER_HEAD, 1, WHISPER_MELS, 1))
        filters = rng.uniform(0, 0.02, (WHISPER_MELS, 201)).astype("<f4")
        f.write(struct.pack("<2i", *filters.shape))
        f.write(filters.tobytes())
        # The single bytes, then made-up words up to the end-of-text token,
        # so what it "hears" reads as words rather than special tokens.
        f.write(struct.pack("<i", WHISPER_TEXT_TOKENS))
        for i in range(WHISPER_TEXT_TOKENS):
            token = bytes([i]) if i < 256 else b" w%d" % i
            f.write(struct.pack("<i", len(token)) + token)
        # The decoder's last norm has no weight, only a bias: every step ends
        # in the same state, so the scores of the tokens never change. The
        # made-up word WHISPER_WORD scores just below end-of-text, so the
        # program (which never ends a text on its first token) writes that
        # one word and stops: a quick, clear answer in place of endless
        # random decoding.
        final = rng.standard_normal(WHISPER_STATE).astype("<f4")
        for name, shape in whisper_tensors():
            if name == "decoder.ln.weight":
                data = np.zeros(shape, dtype="<f4")
            elif name == "decoder.ln.bias":
                data = final
            elif name.endswith("_ln.weight") or name.endswith("ln_post.weight"):
                data = np.ones(shape, dtype="<f4")
            else:
                data = (rng.standard_normal(shape) * 0.1).astype("<f4")
            if name == "decoder.token_embedding.weight":
                data[WHISPER_TEXT_TOKENS] = 2.0 * final  # end-of-text
                data[WHISPER_WORD] = 1.8 * final
            # Matrices in 16 bits as the program's F16 files have them (its
            # convolutions take nothing else); vectors, biases and the
            # positional embeddings in 32.
            half = len(shape) == 2 and not name.endswith(".bias") and "positional" not in name or len(shape) == 3
            if half:
                data = data.astype("<f2")
            encoded = name.encode()
            f.write(struct.pack("<3i", len(shape), len(encoded), 1 if half else 0))
            f.write(struct.pack("<%di" % len(shape), *reversed(shape)))
            f.write(encoded)
            f.write(data.tobytes())


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_llama(os.path.join(folder, "tiny-llama.gguf"))
    write_whisper(os.path.join(folder, "tiny-whisper.bin"))


if __name__ == "__main__":
    main()
