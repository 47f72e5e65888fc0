function test_qarsim_ber_plot()
  % The test blocks of inst/qarsim_ber_plot.m.
  run_function_tests("qarsim_ber_plot");
end
