#pragma once
// The groups of the prefix's Program Manager, asked and changed over its DDE
// socket: a group's items by a Request, DeleteGroup, and CreateGroup with one
// AddItem per item to make a group again.

#include "record/uninstall.h"

namespace corv {

class ProgmanGroups : public GroupControl {
public:
    bool items(const QString& group, std::optional<QList<GroupItem>>& out, QString& why) override;
    bool deleteGroup(const QString& group, QString& why) override;
    bool createGroup(const QString& group, const QList<GroupItem>& items, QString& why) override;
};

} // namespace corv
