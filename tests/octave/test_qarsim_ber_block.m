function test_qarsim_ber_block()
  % The test blocks of inst/qarsim_ber_block.m.
  run_function_tests("qarsim_ber_block");
end
