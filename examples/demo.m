% Demonstration: the module's usage text (the decoding demonstration follows
% once the detectors are in place).
qarsim();
