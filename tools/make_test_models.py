#!/usr/bin/python3
"""Writes the tiny neural test models into tests/data/neural/ (python3-onnx).

They carry the input and output names, layouts and data types of the two add-on
models, with plain arithmetic inside so the tests can compute the answers:
  eraser.onnx        image u8 [1,3,H,W], mask u8 [1,1,H,W] -> result u8 = 255 - image
  upscaler.onnx      image f32 [1,3,h,w] -> result f32 [1,3,4h,4w], nearest x4 of 0.5 * image + 0.25
  upscaler_x2.onnx   the same at x2 (a wrong output shape)
  broken.onnx        not a model at all
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "tests", "data", "neural")


def const(name, values, dtype=TensorProto.FLOAT, dims=None):
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(
        name + "_v", dtype, dims if dims is not None else [len(values)], values))


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(OUT, name))


def eraser():
    image = helper.make_tensor_value_info("image", TensorProto.UINT8, [1, 3, "H", "W"])
    mask = helper.make_tensor_value_info("mask", TensorProto.UINT8, [1, 1, "H", "W"])
    result = helper.make_tensor_value_info("result", TensorProto.UINT8, [1, 3, "H", "W"])
    nodes = [
        helper.make_node("Cast", ["image"], ["imf"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["mask"], ["maf"], to=TensorProto.FLOAT),
        const("k255", [255.0], dims=[]),
        const("k0", [0.0], dims=[]),
        helper.make_node("Sub", ["k255", "imf"], ["inv"]),
        helper.make_node("Mul", ["maf", "k0"], ["zero"]),
        helper.make_node("Add", ["inv", "zero"], ["sum"]),
        helper.make_node("Cast", ["sum"], ["result"], to=TensorProto.UINT8),
    ]
    save(helper.make_graph(nodes, "eraser", [image, mask], [result]), "eraser.onnx")


def upscaler(factor, name):
    image = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, "h", "w"])
    result = helper.make_tensor_value_info("result", TensorProto.FLOAT, [1, 3, None, None])
    nodes = [
        const("half", [0.5], dims=[]),
        const("quarter", [0.25], dims=[]),
        helper.make_node("Mul", ["image", "half"], ["m"]),
        helper.make_node("Add", ["m", "quarter"], ["a"]),
        const("roi", [], dims=[0]),
        const("scales", [1.0, 1.0, float(factor), float(factor)]),
        helper.make_node("Resize", ["a", "roi", "scales"], ["result"], mode="nearest",
                         coordinate_transformation_mode="asymmetric", nearest_mode="floor"),
    ]
    save(helper.make_graph(nodes, "upscaler", [image], [result]), name)


os.makedirs(OUT, exist_ok=True)
eraser()
upscaler(4, "upscaler.onnx")
upscaler(2, "upscaler_x2.onnx")
with open(os.path.join(OUT, "broken.onnx"), "wb") as f:
    f.write(b"this is not a model\n")
