"""Simulated devices for the tests: one program, many devices, several protocol front ends."""
