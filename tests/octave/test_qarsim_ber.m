function test_qarsim_ber()
  % The test blocks of inst/qarsim_ber.m.
  run_function_tests("qarsim_ber");
end
