# The portrait variants (generators/portraits) the placement and calibration tests are run on.
target_link_libraries(test_virtualsubject PRIVATE kyld_portrait_variants)
